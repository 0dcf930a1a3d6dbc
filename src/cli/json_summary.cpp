#include "cli/json_summary.h"

#include "app/reporting.h"
#include "link/discovery.h"

namespace tq::cli {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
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
                // Texts are 8-bit: control characters and bytes above 0x7F are escaped, so the
                // output is valid JSON whatever a device or file name holds.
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
    std::string device = "null";
    if (s.device) {
        device = Format(
            "{\"path\": %s, \"serial\": %s, \"vendor_id\": \"%04X\", "
            "\"product_id\": \"%04X\", \"version\": %s, \"name\": %s}",
            JsonString(s.device->path).c_str(), JsonString(s.device->serial).c_str(),
            s.device->vendorId, s.device->productId,
            JsonString(FormatBcdVersion(s.device->version)).c_str(),
            JsonString(s.device->name).c_str());
    }
    std::string warnings = "[";
    for (std::size_t i = 0; i < s.warnings.size(); ++i)
        warnings += (i > 0 ? ", " : "") + JsonString(s.warnings[i]);
    warnings += "]";
    return Format(
        "{\"command\": %s, \"mode\": %s, \"device\": %s, \"file\": %s, "
        "\"checksum\": %s, \"warnings\": %s, \"bytes_written\": %d, \"verified\": %s, "
        "\"result\": %s, \"elapsed_ms\": %u, \"exit_code\": %d}",
        JsonString(s.command).c_str(), JsonString(s.mode).c_str(), device.c_str(),
        JsonString(s.file).c_str(), JsonString(s.checksum).c_str(), warnings.c_str(),
        s.bytesWritten, s.verified ? "true" : "false", JsonString(s.result).c_str(),
        static_cast<unsigned>(s.elapsedMs), s.exitCode);
}

std::string JsonGangSummary(const std::string& command, const std::vector<RunSummary>& runs,
                            int exitCode) {
    std::string out = Format("{\"command\": %s, \"exit_code\": %d, \"devices\": [",
                             JsonString(command).c_str(), exitCode);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonSummary(runs[i]);
    }
    return out + "]}";
}

}  // namespace tq::cli
