/*
 * Finds clashes among the files that a command's options name. InputsOf and OutputsOf turn the
 * options into lists of named files; CheckOutputFiles resolves each name to an Identity and
 * compares those, so two spellings of one file still clash. It opens no output itself and has to
 * run before one is opened or created, because the answer rests on what exists at that moment.
 */
#include "cli/output_files.h"

#include <filesystem>
#include <optional>

#include "cli/calibration_options.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "platform/arguments.h"
#include "platform/files.h"
#include "records/record_store.h"
#include "sim/simulate_option.h"

namespace tq::cli {
namespace {

// What makes two names the same file: the device and inode of an existing file (after
// symbolic links), else the absolute, normalised name a new file would get.
struct Identity {
    // Decides which members count: device and inode for an existing file, name for a new one. The
    // others keep their defaults.
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name;
    bool regular = true;
};

Identity IdentityOf(const std::string& path) {
    Identity id;
    if (const auto file = IdentityOfFile(path)) {
        id.exists = true;
        id.device = file->device;
        id.inode = file->inode;
        id.regular = file->regular;
        return id;
    }
    std::error_code ec;
    // The file does not exist yet, so its name has to identify it: in the folder /w, both a.log
    // and ./a.log become /w/a.log. If that fails, the name is compared as it was given.
    id.name = std::filesystem::weakly_canonical(std::filesystem::absolute(PathOfUtf8(path), ec), ec)
                  .string();
    if (ec) id.name = path;
    return id;
}

bool Same(const Identity& a, const Identity& b) {
    // This test must come first: two new files both have device 0 and inode 0 and would otherwise
    // pass for one file.
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.name == b.name;
}

}  // namespace

std::vector<NamedFile> InputsOf(const DeviceOptions& options) {
    std::vector<NamedFile> inputs;
    if (options.hexFile && !options.hexFile->empty())
        inputs.push_back({"the HEX file", *options.hexFile});
    // A restore from the journal names no backup file, so there is no input to protect.
    if (options.restoreCalibration && !RestoresFromJournal(options))
        inputs.push_back({"--restore-calibration", *options.restoreCalibration});
    return inputs;
}

std::vector<NamedFile> OutputsOf(const DeviceOptions& options) {
    std::vector<NamedFile> outputs;
    if (!options.logFile.empty()) outputs.push_back({"--log", options.logFile});
    if (!options.readOutput.empty()) outputs.push_back({"-o", options.readOutput});
    if (options.simulate) {
        // The flash file is read at the start and written back at the end of the run.
        const auto simulate = sim::ParseSimulateOption(*options.simulate, nullptr);
        // An option that does not parse adds no output here.
        if (simulate && !simulate->flashFile.empty())
            outputs.push_back({"--simulate", simulate->flashFile.string()});
    }
    // A SQLite file is written at the end of the run; a PostgreSQL database is no file here.
    if (options.records && !options.records->empty() && !records::IsPostgresUrl(*options.records))
        outputs.push_back({"--records", *options.records, false});
    return outputs;
}

// Writes *message only when it refuses. Clashes are looked for before file types: --log and -o
// both naming one device node give kExitUsage, while --log alone naming it gives kExitFile. Inputs
// are not compared with each other, as reading a file twice harms nothing.
int CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     std::string* message) {
    std::vector<Identity> in;
    for (const auto& f : inputs) in.push_back(IdentityOf(f.path));
    std::vector<Identity> out;
    for (const auto& f : outputs) out.push_back(IdentityOf(f.path));
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!Same(out[o], in[i])) continue;
            *message = outputs[o].option + " and " + inputs[i].option + " name the same file (" +
                       outputs[o].path + "): the output would destroy the input";
            return kExitUsage;
        }
        // Looking only at earlier outputs compares each pair once and never an output with itself.
        for (std::size_t p = 0; p < o; ++p) {
            if (!Same(out[o], out[p])) continue;
            *message = outputs[p].option + " and " + outputs[o].option + " name the same file (" +
                       outputs[o].path + ")";
            return kExitUsage;
        }
    }
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (outputs[o].mustBeRegular && out[o].exists && !out[o].regular) {
            *message = "Cannot write " + outputs[o].path + " (" + outputs[o].option +
                       "): not a regular file";
            return kExitFile;
        }
    }
    return 0;
}

}  // namespace tq::cli
