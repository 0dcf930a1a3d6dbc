/*
 * Brings a run summary and a stored record to the same output. Both ViewOf overloads fill a
 * RunView, CommonRunFields turns that into an ordered list of named fields, and RecordFields puts
 * a record's own fields around it. JsonObject, CsvHeader and CsvRow then only walk the list, so
 * names and order are decided where it is built. A header matches its rows only when their lists
 * have the same shape, which is why absent objects keep their members.
 */
#include "cli/run_fields.h"

#include "cli/json_summary.h"
#include "cli/record_export.h"
#include "image/text_format.h"
#include "link/discovery.h"

namespace tq::cli {

RunField RunField::Text(std::string name, std::string value) {
    return {std::move(name), Kind::Text, std::move(value), {}, false};
}

RunField RunField::Bare(std::string name, std::string value) {
    return {std::move(name), Kind::Bare, std::move(value), {}, false};
}

RunField RunField::Object(std::string name, std::vector<RunField> members, bool absent) {
    return {std::move(name), Kind::Object, {}, std::move(members), absent};
}

namespace {

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// At least four digits, padded with zeros: 0x483 gives "0483". A wider value is not cut.
std::string Hex4(std::int64_t value) {
    return Format("%04X", static_cast<unsigned>(value));
}

}  // namespace

RunFields CommonRunFields(const RunView& run) {
    // With no device the members are still built, from defaults, since the CSV header needs their
    // names; the absent flag below hides the values.
    const RunView::Device device = run.device.value_or(RunView::Device{});
    // A record may keep a reason or an address without a phase: the failure shows it.
    const bool failed =
        !run.failurePhase.empty() || !run.failureReason.empty() || run.failureAddress >= 0;
    return {
        RunField::Text("command", run.command),
        RunField::Text("mode", run.mode),
        RunField::Object(
            "device",
            {RunField::Text("path", device.path), RunField::Text("serial", device.serial),
             RunField::Text("vendor_id", Hex4(device.vendorId)),
             RunField::Text("product_id", Hex4(device.productId)),
             RunField::Text("version",
                            FormatBcdVersion(static_cast<std::uint16_t>(device.version))),
             device.name ? RunField::Text("name", *device.name) : RunField::Bare("name", "null")},
            !run.device),
        RunField::Text("file", run.file),
        RunField::Text("checksum", run.checksum),
        RunField::Text("job", run.job),
        run.serialNumber ? RunField::Bare("serial_number", std::to_string(*run.serialNumber))
                         : RunField::Bare("serial_number", "null"),
        RunField::Text("serial_image_checksum", run.serialImageChecksum),
        RunField::Bare("bytes_written", std::to_string(run.bytesWritten)),
        RunField::Bare("verified", Bool(run.verified)),
        RunField::Text("result", run.result),
        RunField::Object(
            "failure",
            {RunField::Text("phase", run.failurePhase),
             run.failureAddress < 0 ? RunField::Bare("address", "null")
                                    : RunField::Text("address", Hex4(run.failureAddress)),
             run.failureStatus && *run.failureStatus >= 0
                 ? RunField::Bare("status", std::to_string(*run.failureStatus))
                 : RunField::Bare("status", "null"),
             RunField::Text("reason", run.failureReason)},
            !failed),
        RunField::Bare("elapsed_ms", std::to_string(run.elapsedMs)),
        RunField::Bare("exit_code", std::to_string(run.exitCode)),
    };
}

RunView ViewOf(const RunSummary& s) {
    RunView view;
    view.command = s.command;
    view.mode = s.mode;
    if (s.device) {
        view.device = RunView::Device{s.device->path,      s.device->serial,  s.device->vendorId,
                                      s.device->productId, s.device->version, s.device->name};
    }
    view.file = s.file;
    view.checksum = s.checksum;
    view.job = s.job;
    view.serialNumber = s.serialNumber;
    view.serialImageChecksum = s.serialChecksum;
    view.bytesWritten = s.bytesWritten;
    view.verified = s.verified;
    view.result = s.result;
    view.failurePhase = s.failurePhase;
    view.failureAddress = s.failureAddress;
    // A negative status means none, so the optional stays empty and is shown as null.
    if (s.failureStatus >= 0) view.failureStatus = s.failureStatus;
    view.failureReason = s.failureReason;
    view.elapsedMs = s.elapsedMs;
    view.exitCode = s.exitCode;
    return view;
}

std::string ModeWordOfRecord(const std::string& recordMode) {
    if (recordMode == "EXT-Download") return "ext";
    if (recordMode == "BootLoader") return "bootloader";
    if (recordMode == "On Board") return "onboard";
    return recordMode;
}

// failureStatus is not set here, so a record's failure shows a null status; the device name is
// likewise left empty and shown as null.
RunView ViewOf(const records::RunRecord& r) {
    RunView view;
    view.command = r.command;
    view.mode = ModeWordOfRecord(r.mode);
    // A run that chose no device keeps neither a path nor ids.
    if (!r.devicePath.empty() || !r.deviceSerial.empty() || r.vendorId != 0 || r.productId != 0) {
        view.device = RunView::Device{r.devicePath, r.deviceSerial,  r.vendorId,
                                      r.productId,  r.deviceVersion, std::nullopt};
    }
    view.file = r.filePath;
    view.checksum = r.imageChecksum;
    view.job = r.job;
    view.serialNumber = r.serialNumber;
    view.serialImageChecksum = r.serialImageChecksum;
    view.bytesWritten = r.bytesWritten;
    view.verified = r.verified;
    view.result = r.resultText;
    view.failurePhase = r.failurePhase;
    view.failureAddress = r.failureAddress;
    view.failureReason = r.failureReason;
    view.elapsedMs = r.elapsedMs;
    view.exitCode = r.exitStatus;
    return view;
}

RunFields RecordFields(const records::RunRecord& r) {
    RunFields fields = {
        RunField::Bare("id", std::to_string(r.id)),    RunField::Text("time_utc", r.timeUtc),
        RunField::Text("station", r.station),          RunField::Text("operator", r.operatorName),
        RunField::Text("tool_version", r.toolVersion), RunField::Text("run_id", r.runId),
    };
    // The returned list is a temporary that the loop keeps alive, so its fields can be moved out
    // rather than copied.
    for (RunField& field : CommonRunFields(ViewOf(r))) fields.push_back(std::move(field));
    // These follow the common fields; changing the order here moves the CSV columns of header and
    // rows alike.
    fields.push_back(RunField::Text("file_sha256", r.fileSha256));
    fields.push_back(RunField::Text("region", r.region));
    fields.push_back(RunField::Text("calibration_block", r.calibrationBlock));
    fields.push_back(RunField::Bare("attempt", std::to_string(r.attempt)));
    return fields;
}

// Recurses into objects, so they may be nested. Bare values go out unquoted and unchecked, so
// whoever builds them must give valid JSON such as 12, true or null.
std::string JsonObject(const RunFields& fields) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RunField& f = fields[i];
        out += (i > 0 ? ", " : "") + JsonString(f.name) + ": ";
        switch (f.kind) {
            case RunField::Kind::Text:
                out += JsonString(f.value);
                break;
            case RunField::Kind::Bare:
                out += f.value;
                break;
            case RunField::Kind::Object:
                // The members kept for the CSV columns are passed over here.
                out += f.absent ? "null" : JsonObject(f.members);
                break;
        }
    }
    return out + "}";
}

namespace {

// Walks the fields depth first for both the header and a row, so the two take their columns in the
// same order. prefix collects the object names: phase within failure becomes failure_phase. first
// and out are shared by the whole recursion, while absent is handed down to nested members.
void CsvCells(const RunFields& fields, const std::string& prefix, bool absent, bool header,
              bool& first, std::string& out) {
    for (const RunField& f : fields) {
        if (f.kind == RunField::Kind::Object) {
            // An object has no cell of its own, and absent || f.absent blanks everything below an
            // absent parent.
            CsvCells(f.members, prefix + f.name + "_", absent || f.absent, header, first, out);
            continue;
        }
        // The comma comes before the test for an empty cell, so an absent value still takes up its
        // column: text a, null, text b gives a,,b.
        if (!first) out += ',';
        first = false;
        if (header) {
            out += prefix + f.name;
        } else if (absent || (f.kind == RunField::Kind::Bare && f.value == "null")) {
            // An absent value is an empty cell.
        } else {
            // Bare numbers skip CsvTextField, which would put a ' before the minus of -5 and turn
            // it into text.
            out += f.kind == RunField::Kind::Bare ? CsvField(f.value) : CsvTextField(f.value);
        }
    }
}

}  // namespace

// Values and absent flags have no effect on the header, so the fields of a default record are
// enough to make one.
std::string CsvHeader(const RunFields& fields) {
    std::string out;
    bool first = true;
    CsvCells(fields, "", false, true, first, out);
    return out;
}

std::string CsvRow(const RunFields& fields) {
    std::string out;
    bool first = true;
    CsvCells(fields, "", false, false, first, out);
    return out;
}

}  // namespace tq::cli
