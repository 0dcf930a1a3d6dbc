#include "session/output_files.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/data_paths.h"
#include "app/settings.h"
#include "image/calibration_backup.h"
#include "platform/arguments.h"
#include "platform/files.h"
#include "records/outbox.h"
#include "records/record_store.h"
#include "session/calibration_choice.h"
#include "session/exit_status.h"
#include "session/production_record.h"
#include "sim/simulate_option.h"

namespace tq {
namespace {

// What makes two names the same file: the device and inode of an existing file (after
// symbolic links), else the absolute, normalised name a new file would get.
struct Identity {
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
    id.name = std::filesystem::weakly_canonical(std::filesystem::absolute(PathOfUtf8(path), ec), ec)
                  .string();
    if (ec) id.name = path;
    return id;
}

bool Same(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.name == b.name;
}

// The folder a file is (or would be) in, through a link to it.
std::string FolderOf(const std::string& path) {
    std::error_code ec;
    const auto full =
        std::filesystem::weakly_canonical(std::filesystem::absolute(PathOfUtf8(path), ec), ec);
    return (ec ? PathOfUtf8(path) : full).parent_path().string();
}

// Whether the file is (or would be) in folder, or in a folder within it: the backups are
// filed in a folder per month, the journal's entries in one of their own.
bool InFolder(const std::string& path, const Identity& folder) {
    std::filesystem::path at = FolderOf(path);
    for (;;) {
        if (Same(IdentityOf(at.string()), folder)) return true;
        if (!at.has_relative_path() || at.parent_path() == at) return false;
        at = at.parent_path();
    }
}

// Whether the file begins as a page does (after a byte-order mark and white space, '<'), or
// is empty.
bool IsPage(const std::string& path) {
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    char head[4096];
    in.read(head, sizeof head);
    std::string_view start(head, static_cast<std::size_t>(in.gcount()));
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || start[first] == '<';
}

}  // namespace

std::vector<NamedFile> StateFiles(const std::string& store, bool storeIsOutput) {
    std::vector<NamedFile> state;
    // SQLite keeps a database's changes in files beside it while it writes: replacing one of
    // them loses the records it holds.
    auto database = [&state](const std::string& what, const std::string& path, bool withFile) {
        if (path.empty()) return;
        if (withFile) state.push_back({what, path, false});
        for (const char* side : {"-wal", "-journal", "-shm"})
            state.push_back({what + " (its " + side + " file)", path + side, false});
    };
    const bool storeFile = !store.empty() && !records::IsPostgresUrl(store);
    if (storeFile) database("the records database", store, !storeIsOutput);
    const std::string defaultStore = records::DefaultRecordsPath().string();
    if (!storeFile || !Same(IdentityOf(defaultStore), IdentityOf(store)))
        database("the records database", defaultStore, true);
    database("the outbox", records::DefaultOutboxPath().string(), true);
    if (const auto folder = DefaultCalibrationBackupDir(); !folder.empty())
        state.push_back({"the calibration folder", folder.string(), false, true});
    if (const auto settings = SettingsFilePath(); !settings.empty())
        state.push_back({"the settings file", settings.string(), false});
    state.push_back({"the device list", DataFile("devices.toml").string(), false});
    return state;
}

std::vector<NamedFile> InputsOf(const RunOptions& options) {
    std::vector<NamedFile> inputs;
    if (options.hexFile && !options.hexFile->empty())
        inputs.push_back({options.job ? "the job's firmware" : "the HEX file", *options.hexFile});
    if (!options.jobFile.empty()) inputs.push_back({"--job", options.jobFile});
    if (options.restoreCalibration && !RestoresFromJournal(options))
        inputs.push_back({"--restore-calibration", *options.restoreCalibration});
    // The run's records go where the options and the settings say (none with --no-records),
    // but every store of the tool's stays its own.
    std::string store;
    if (!options.noRecords)
        store = ChooseRecordTarget(options.records, false, options.station, nullptr).location;
    const auto state = StateFiles(store, options.records.has_value() && !options.noRecords);
    inputs.insert(inputs.end(), state.begin(), state.end());
    return inputs;
}

std::vector<NamedFile> OutputsOf(const RunOptions& options) {
    std::vector<NamedFile> outputs;
    if (!options.logFile.empty()) outputs.push_back({"--log", options.logFile});
    if (!options.readOutput.empty()) outputs.push_back({"-o", options.readOutput});
    if (options.simulate) {
        // The flash file is read at the start and written back at the end of the run.
        const auto simulate = sim::ParseSimulateOption(*options.simulate, nullptr);
        if (simulate && !simulate->flashFile.empty())
            outputs.push_back({"--simulate", simulate->flashFile.string()});
    }
    // A SQLite file is written at the end of the run; a PostgreSQL database is no file here.
    if (options.records && !options.records->empty() && !records::IsPostgresUrl(*options.records))
        outputs.push_back({"--records", *options.records, false});
    return outputs;
}

int CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     std::string* message) {
    std::vector<Identity> in;
    for (const auto& f : inputs) in.push_back(IdentityOf(f.path));
    std::vector<Identity> out;
    for (const auto& f : outputs) out.push_back(IdentityOf(f.path));
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].folder) {
                if (!InFolder(outputs[o].path, in[i])) continue;
                *message = outputs[o].option + " names a file in " + inputs[i].option + " (" +
                           inputs[i].path +
                           "), which holds the tool's own files: the output "
                           "could destroy a backup or a journal entry";
                return kExitUsage;
            }
            if (!Same(out[o], in[i])) continue;
            *message = outputs[o].option + " and " + inputs[i].option + " name the same file (" +
                       outputs[o].path + "): the output would destroy the input";
            return kExitUsage;
        }
        for (std::size_t p = 0; p < o; ++p) {
            if (!Same(out[o], out[p])) continue;
            *message = outputs[p].option + " and " + outputs[o].option + " name the same file (" +
                       outputs[o].path + ")";
            return kExitUsage;
        }
    }
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (outputs[o].onlyReplacesPage && out[o].exists && out[o].regular &&
            !IsPage(outputs[o].path)) {
            *message = outputs[o].option + " names " + outputs[o].path +
                       ", which is no HTML page: a report replaces only a page";
            return kExitUsage;
        }
        if (outputs[o].mustBeRegular && out[o].exists && !out[o].regular) {
            *message = "Cannot write " + outputs[o].path + " (" + outputs[o].option +
                       "): not a regular file";
            return kExitFile;
        }
    }
    return 0;
}

int CheckRunFiles(const RunOptions& options, std::string* message,
                  const std::vector<NamedFile>& extraOutputs) {
    // Each simulated device would write its flash into the one file, the last one's winning.
    if (options.count > 1 && options.simulate && options.simulate->find(':') != std::string::npos) {
        *message = "--simulate with --count above 1 keeps no flash file";
        return kExitUsage;
    }
    std::vector<NamedFile> outputs = OutputsOf(options);
    outputs.insert(outputs.end(), extraOutputs.begin(), extraOutputs.end());
    return CheckOutputFiles(InputsOf(options), outputs, message);
}

}  // namespace tq
