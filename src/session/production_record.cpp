#include "session/production_record.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/settings.h"
#include "app/state.h"
#include "image/image.h"
#include "platform/arguments.h"
#include "platform/identity.h"
#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_store.h"

namespace tq {

RecordTarget ChooseRecordTarget(const std::optional<std::string>& recordsOption, bool noRecords,
                                const std::string& stationOption, std::string* warning) {
    RecordTarget target;
    std::string error;
    const auto settings = LoadRecordSettings(&error);
    // A settings file that cannot be read or is wrong stops the program: a mistyped key
    // would otherwise send the records where nobody looks for them.
    if (!settings) {
        target.refusal = error;
        if (warning != nullptr) *warning = error;
        return target;
    }
    const RecordSettings& chosen = *settings;
    if (!noRecords) {
        // An empty setting is none; an empty --records names no store and is refused.
        if (recordsOption) {
            target.location = *recordsOption;
            records::CheckStoreLocation(target.location, "--records", &target.refusal);
        } else if (!chosen.records.empty()) {
            target.location = chosen.records;
            records::CheckStoreLocation(target.location, SettingsFilePath().string() + ": records",
                                        &target.refusal);
        } else {
            target.location = records::DefaultRecordsPath().string();
        }
    }
    target.station = !stationOption.empty()    ? stationOption
                     : !chosen.station.empty() ? chosen.station
                                               : HostName();
    target.operatorName = !chosen.operatorName.empty() ? chosen.operatorName : LoginName();
    return target;
}

std::string ModeText(int mode) {
    switch (mode) {
        case ExtDownload:
            return "EXT-Download";
        case BootLoader:
            return "BootLoader";
        case OnBoard:
            return "On Board";
        default:
            return "";
    }
}

std::string RegionText(std::int32_t start, std::int32_t length) {
    if (length <= 0) return "";
    char text[16];
    // The end is inclusive, hence the minus one: start 0x8000 with length 0x8000 gives
    // "8000-FFFF". Four digits are a minimum, so higher addresses print wider.
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(start),
                  static_cast<unsigned>(start + length - 1));
    return text;
}

int ExitStatusOf(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Succeeded:
            return 0;
        case CommandOutcome::Aborted:
            return 5;
        case CommandOutcome::BadFile:
            return 4;
        case CommandOutcome::Failed:
        case CommandOutcome::Cancelled:
        case CommandOutcome::Refused:
        case CommandOutcome::Busy:
            return 1;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compilers can warn when a new outcome is not handled.
    return 1;
}

RecordWriter::RecordWriter() = default;

RecordWriter::~RecordWriter() = default;

RecordOutcome StoreRecord(const RecordTarget& target, records::RunRecord record) {
    RecordWriter writer;
    return writer.keep(target, std::move(record));
}

RecordOutcome RecordWriter::keep(const RecordTarget& target, records::RunRecord record) {
    RecordOutcome outcome;
    if (target.location.empty()) return outcome;
    outcome.attempted = true;
    outcome.store = records::RedactedStoreName(target.location);
    // Made with the record (or with the board's number, which the store noted with it): its
    // delivery from the outbox stores it once.
    if (record.runId.empty()) record.runId = records::NewRunId();
    record.station = target.station;
    record.operatorName = target.operatorName;
    record.toolVersion = TQ_VERSION;
    record.passed = record.exitStatus == 0;
    // The file as a path that still names it months later, from any folder.
    if (!record.filePath.empty()) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(PathOfUtf8(record.filePath), ec);
        if (!ec) record.filePath = absolute.lexically_normal().string();
    }
    // record.fileSha256 is that of the bytes the command loaded and programmed: the file is
    // never read again here, where it may have been replaced since.
    try {
        std::shared_ptr<records::RecordKeeper> keeper;
        {
            // The settings are read again for every board: a store changed meanwhile gets a
            // connection of its own.
            const std::lock_guard<std::mutex> hold(lock_);
            const std::filesystem::path outbox = records::DefaultOutboxPath();
            if (!keeper_ || keeper_->location() != target.location || keeper_->outbox() != outbox)
                keeper_ = std::make_shared<records::RecordKeeper>(target.location, outbox);
            keeper = keeper_;
        }
        const records::KeptRecord kept = keeper->keep(std::move(record));
        outcome.id = kept.id;
        outcome.spooled = kept.where == records::KeptRecord::Where::Outbox;
        outcome.delivered = kept.delivered;
        outcome.outboxError = kept.outboxError;
        if (kept.where != records::KeptRecord::Where::Store)
            outcome.error = kept.error.empty() ? "the record was not stored" : kept.error;
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

std::string RecordOutcomeLine(const RecordOutcome& outcome) {
    // Tested first because a spooled record carries an error too, the reason it is waiting.
    if (outcome.spooled) return "Record spooled in the outbox for later delivery: " + outcome.error;
    if (outcome.lost()) return "Record not stored: " + outcome.error;
    return {};
}

std::string DeliveredLine(const RecordOutcome& outcome) {
    if (outcome.delivered <= 0) return {};
    return "Delivered " + std::to_string(outcome.delivered) +
           (outcome.delivered == 1 ? " record" : " records") + " from the outbox to " +
           outcome.store + ".";
}

}  // namespace tq
