/*
 * Builds the --json text of a run piece by piece. JsonSummary starts from the fields
 * CommonRunFields gives, appends the warnings, the record and the calibration restore, and has
 * JsonObject join them. Text put into a hand-built array or object here goes through JsonString
 * first, because nothing later would quote it. A gang's summary nests the summaries of its runs,
 * and a refused command gets the same object as a run, filled from a nearly empty RunSummary.
 */
#include "cli/json_summary.h"

#include "app/reporting.h"
#include "cli/run_fields.h"

namespace tq::cli {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Names in UTF-8 (a file, a device) pass as they are.
        if (u >= 0x80) {
            if (const std::size_t n = Utf8SequenceLength(text.substr(i)); n > 0) {
                // U+0080..U+009F are controls: escaped like the C0 ones.
                if (u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                    out += Format("\\u%04x", static_cast<unsigned>(text[++i] & 0xFF));
                    continue;
                }
                out.append(text.substr(i, n));
                // The loop's own ++i makes the last step: a three-byte character moves i by 2 here
                // and by 1 there.
                i += n - 1;
                continue;
            }
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Control characters, and bytes that are no part of a UTF-8 character (a name
                // in another encoding), are escaped: the output is valid JSON whatever a
                // device or file name holds.
                if (u < 0x20 || u >= 0x7F) {
                    out += Format("\\u%04x", static_cast<unsigned>(u));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string JsonSummary(const RunSummary& s) {
    RunFields fields = CommonRunFields(ViewOf(s));
    std::string warnings = "[";
    for (std::size_t i = 0; i < s.warnings.size(); ++i)
        warnings += (i > 0 ? ", " : "") + JsonString(s.warnings[i]);
    fields.push_back(RunField::Bare("warnings", warnings + "]"));
    std::string record = "null";
    // Spooled is tested first: such a record carries its reason in recordError and would otherwise
    // be reported as not stored. "stored" is therefore a string or a boolean, and record stays
    // null when nothing was attempted.
    if (s.recordAttempted && s.recordSpooled) {
        record = Format("{\"stored\": \"spooled\", \"store\": %s, \"reason\": %s}",
                        JsonString(s.recordStore).c_str(), JsonString(s.recordError).c_str());
    } else if (s.recordAttempted) {
        record = s.recordError.empty()
                     ? Format("{\"stored\": true, \"id\": %lld, \"store\": %s}",
                              static_cast<long long>(s.recordId), JsonString(s.recordStore).c_str())
                     : Format("{\"stored\": false, \"store\": %s, \"error\": %s}",
                              JsonString(s.recordStore).c_str(), JsonString(s.recordError).c_str());
    }
    fields.push_back(RunField::Bare("record", record));
    const auto& restore = s.calibrationRestore;
    // restore may be unset, so each access tests it; the three texts are then empty and the last
    // argument is true.
    fields.push_back(
        RunField::Object("calibration_restore",
                         {RunField::Text("reason", restore ? restore->reason : ""),
                          RunField::Text("backup", restore ? restore->backup : ""),
                          RunField::Text("command", restore ? CommandLine(restore->command) : "")},
                         !restore));
    return JsonObject(fields);
}

std::string CommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// With no runs, as main passes for refused arguments, "devices" is an empty array.
std::string JsonGangSummary(const std::string& command, const std::vector<RunSummary>& runs,
                            int exitCode, const std::string& reason) {
    std::string out =
        Format("{\"command\": %s, \"exit_code\": %d, ", JsonString(command).c_str(), exitCode);
    if (!reason.empty()) out += "\"result\": " + JsonString(reason) + ", ";
    out += "\"devices\": [";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonSummary(runs[i]);
    }
    return out + "]}";
}

std::string JsonArgumentError(const std::string& command, const std::string& reason) {
    RunSummary summary;
    summary.command = command;
    summary.result = reason;
    summary.exitCode = 2;
    return JsonSummary(summary);
}

}  // namespace tq::cli
