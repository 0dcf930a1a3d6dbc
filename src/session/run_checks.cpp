#include "session/run_checks.h"

#include <cerrno>
#include <cstring>

#include "image/hex_loader.h"
#include "image/input_file.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "session/exit_status.h"
#include "session/output_files.h"
#include "session/production_record.h"

namespace tq {

std::optional<RunRefusal> CheckRun(const RunOptions& options) {
    using Check = RunRefusal::Check;
    // A store that would keep nothing, or that is no store, before anything is done.
    if (std::string refusal =
            ChooseRecordTarget(options.records, options.noRecords, options.station, nullptr)
                .refusal;
        !refusal.empty())
        return RunRefusal{Check::Records, kExitUsage, std::move(refusal)};
    // Before anything is read, opened or touched: no output may destroy an input.
    std::string message;
    if (const int refused = CheckRunFiles(options, &message))
        return RunRefusal{Check::Files, refused, std::move(message)};
    if (options.hexFile) {
        std::string why;
        if (!OpenInputFile(*options.hexFile, kMaxHexFileBytes, &why).isOpen())
            return RunRefusal{Check::HexFile, kExitFile,
                              DescribeUnreadableHexFile(*options.hexFile, why)};
    }
    return std::nullopt;
}

std::optional<CheckedRun> CheckBoardRun(const RunOptions& options, RunRefusal* refusal) {
    if (auto refused = CheckRun(options)) {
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
    CheckedRun run;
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
