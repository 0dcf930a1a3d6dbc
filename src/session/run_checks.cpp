#include "session/run_checks.h"

#include <cerrno>
#include <cstring>

#include "app/data_paths.h"
#include "app/sha256_hex.h"
#include "image/hex_loader.h"
#include "image/input_file.h"
#include "image/text_format.h"
#include "link/device_table.h"
#include "platform/arguments.h"
#include "session/exit_status.h"
#include "session/output_files.h"
#include "session/production_record.h"
#include "session/run_record.h"

namespace tq {

std::optional<RunRefusal> CheckRun(const RunOptions& options, RunFirmware* firmware) {
    using Check = RunRefusal::Check;
    // A store that would keep nothing, or that is no store, before anything is done.
    if (std::string refusal = RecordsRefusal(options); !refusal.empty())
        return RunRefusal{Check::Records, kExitUsage, std::move(refusal)};
    // Before anything is read, opened or touched: no output may destroy an input.
    std::string message;
    if (const int refused = CheckRunFiles(options, &message))
        return RunRefusal{Check::Files, refused, std::move(message)};
    if (options.hexFile) {
        std::string why;
        const InputFile file = OpenInputFile(*options.hexFile, kMaxHexFileBytes, &why);
        if (!file.isOpen())
            return RunRefusal{Check::HexFile, kExitFile,
                              DescribeUnreadableHexFile(*options.hexFile, why)};
        // Read and hashed once for the whole run: every board loads the same bytes.  A job's
        // were read as it started, and checked against its SHA-256.
        if (firmware != nullptr && options.job) {
            firmware->text = options.job->fileText;
            if (firmware->text) firmware->sha256 = app::Sha256Hex(*firmware->text);
        } else if (firmware != nullptr) {
            std::string text;
            if (!ReadInputFile(file, kMaxHexFileBytes, text, &why))
                return RunRefusal{Check::HexFile, kExitFile,
                                  DescribeUnreadableHexFile(*options.hexFile, why)};
            firmware->sha256 = app::Sha256Hex(text);
            firmware->text = std::make_shared<const std::string>(std::move(text));
        }
    }
    return std::nullopt;
}

std::optional<RunRefusal> StartRunJob(RunOptions& options, std::vector<std::string>* notices) {
    std::string warning;
    const RecordTarget target =
        ChooseRecordTarget(options.records, options.noRecords, options.station, &warning);
    if (!target.refusal.empty())
        return RunRefusal{RunRefusal::Check::Records, kExitUsage, target.refusal};
    JobProblem problem;
    auto job = PrepareJob(options.jobFile, target, &problem);
    if (!job) {
        const bool usage = problem.kind == JobProblem::Kind::Job;
        return RunRefusal{RunRefusal::Check::Job, usage ? kExitUsage : kExitFile,
                          std::move(problem.text)};
    }
    *notices = job->notices;
    options.hexFile = job->job.firmware.string();
    options.mode = job->job.mode;
    options.verify = job->job.verify;
    options.verifyOnly = job->job.verifyOnly;
    options.noI2c = job->job.noI2c;
    options.clearParameter = job->job.clearParameter;
    options.job = std::make_shared<const PreparedJob>(std::move(*job));
    return std::nullopt;
}

std::optional<std::vector<DeviceEntry>> LoadRunDeviceTable(RunRefusal* refusal) {
    std::string error;
    auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    if (!table) {
        *refusal = {RunRefusal::Check::DeviceList, kExitFile, std::move(error)};
        return std::nullopt;
    }
    if (const auto dup = FindDuplicateIds(*table)) {
        *refusal = {RunRefusal::Check::DuplicateIds, kExitFile, DuplicateMessage(*table, *dup)};
        return std::nullopt;
    }
    return table;
}

std::optional<CheckedRun> CheckBoardRun(const RunOptions& options, RunRefusal* refusal) {
    CheckedRun run;
    if (auto refused = CheckRun(options, &run.firmware)) {
        *refusal = std::move(*refused);
        return std::nullopt;
    }
    // A backup that cannot be used stops the run before the device is touched.
    std::string error;
    auto calibration = ChooseCalibration(options, &error);
    if (!calibration) {
        *refusal = {RunRefusal::Check::Calibration, kExitFile, std::move(error)};
        return std::nullopt;
    }
    run.calibration = std::move(*calibration);
    if (!options.logFile.empty()) {
        run.log.reset(OpenCFile(options.logFile, "w"));
        if (!run.log) {
            *refusal = {RunRefusal::Check::LogFile, kExitFile,
                        Format("Cannot write the log file %s: %s", options.logFile.c_str(),
                               std::strerror(errno))};
            return std::nullopt;
        }
    }
    return run;
}

}  // namespace tq
