// The records store of a build without SQLite and PostgreSQL (TQ_RECORDS off): every function
// of the store's interface is there and refuses, so that the programs above it build and run
// unchanged, keep no record and say why when one is asked for.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "records/ended_runs.h"
#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_store.h"
#include "records/redaction.h"

namespace tq::records {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool StoreBuiltIn() {
    return false;
}

// No numbered job runs without the store, so no name needs one form.
std::string NormalizedName(const std::string& text) {
    return text;
}

// No default file: a run that names no store keeps no record.
std::filesystem::path DefaultRecordsPath() {
    return {};
}
std::filesystem::path DefaultOutboxPath() {
    return {};
}

bool CheckStoreLocation(const std::string& location, const std::string& source,
                        std::string* error) {
    SetError(error, source + " \"" + MaskPasswords(location) +
                        "\" cannot be kept: " + kNotInThisBuild + ".");
    return false;
}

int RecordsTimeoutMs() {
    return 10000;
}

std::string DatabaseIdentity(const std::string& location) {
    return MaskPasswords(location);
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& location, std::string* error,
                                             FailureKind* kind) {
    if (kind != nullptr) *kind = FailureKind::Passing;
    SetError(error, "Cannot open the records database " + MaskPasswords(location) + ": " +
                        kNotInThisBuild);
    return nullptr;
}

std::unique_ptr<RecordStore> OpenRecordStoreForReading(const std::string& location,
                                                       std::string* error) {
    return OpenRecordStore(location, error);
}

std::optional<std::int64_t> AppendRecord(const std::string& location, const RunRecord&,
                                         std::string* error) {
    OpenRecordStore(location, error);
    return std::nullopt;
}

RecordKeeper::RecordKeeper(std::string location, std::filesystem::path outbox)
    : location_(std::move(location)), outbox_(std::move(outbox)) {}

RecordKeeper::~RecordKeeper() = default;

KeptRecord RecordKeeper::keep(RunRecord record) {
    return KeepRecord(location_, std::move(record), outbox_);
}

KeptRecord KeepRecord(const std::string& location, RunRecord, const std::filesystem::path&) {
    KeptRecord kept;
    OpenRecordStore(location, &kept.error);
    return kept;
}

Delivery SyncOutbox(const std::string&, const std::filesystem::path&) {
    return {};
}

std::optional<std::vector<WaitingDatabase>> WaitingDatabases(const std::filesystem::path&,
                                                             std::string*) {
    return std::vector<WaitingDatabase>{};
}

std::optional<std::int64_t> WaitingRecords(const std::string&, const std::filesystem::path&,
                                           std::string*) {
    return 0;
}

std::optional<EndedRuns> SettleEndedRuns(RecordStore&, std::string* error) {
    SetError(error, kNotInThisBuild);
    return std::nullopt;
}

SerialClaim ClaimOfThisProcess(const std::string& station, const std::string& runId) {
    return {station, runId, {}, 0, {}};
}

std::string InterruptedLine(const SerialEntry&) {
    return {};
}

}  // namespace tq::records
