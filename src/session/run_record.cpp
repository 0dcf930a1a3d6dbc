#include "session/run_record.h"

#include "session/exit_status.h"

namespace tq {

std::string RecordsRefusal(const RunOptions& options) {
    return ChooseRecordTarget(options.records, options.noRecords, options.station, nullptr).refusal;
}

std::optional<RecordNotice> KeepBoardRecord(const RunOptions& options, RunOutcome& run, int code,
                                            const std::string& log, RecordWriter& writer) {
    run.exitCode = code;
    // A board that got no number was not touched: there is no run of it to keep.
    if (code == kExitUsage || run.noNumber) return std::nullopt;
    RecordNotice notice;
    const RecordTarget target = ChooseRecordTarget(options.records, options.noRecords,
                                                   options.station, &notice.settingsWarning);
    if (!target.refusal.empty()) notice.settingsWarning.clear();

    RecordOutcome& outcome = notice.outcome;
    if (target.refusal.empty()) {
        outcome = writer.keep(target, RecordOf(run, log));
    } else {
        // The settings were refused before the run; changed during it, they keep the record
        // nowhere, and the run says so.
        outcome.attempted = true;
        outcome.error = target.refusal;
    }
    run.recordAttempted = outcome.attempted;
    run.recordId = outcome.id;
    run.recordStore = outcome.store;
    run.recordError = outcome.error;
    run.recordSpooled = outcome.spooled;
    run.recordLost = outcome.lost();
    // The device work stands; a run that went well but whose record was kept nowhere says so
    // in its exit status.
    if (run.recordLost && run.exitCode == kExitOk) run.exitCode = kExitFile;
    return notice;
}

}  // namespace tq
