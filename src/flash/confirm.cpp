#include "flash/confirm.h"

#include <algorithm>
#include <vector>

#include "app/reporting.h"
#include "app/sha256_hex.h"
#include "flash/hex_file.h"
#include "image/image.h"
#include "image/image_info.h"

namespace tq {
namespace {

constexpr std::uint16_t kCpFirst = kCpInfoAddress;
constexpr std::uint16_t kCpLast = kCpInfoAddress + 11;

class SummaryBuilder {
  public:
    SummaryBuilder(Session& s, DownloadSummary& summary) : s_(s), summary_(summary) {}

    void warn(const std::string& line) {
        summary_.text += line;
        summary_.warnings.push_back(line.substr(line.find_first_not_of('\n')));
        summary_.icon = MessageIcon::Warning;
        Alarm(s_.panel);
    }

  private:
    Session& s_;
    DownloadSummary& summary_;
};

}  // namespace

std::optional<DownloadSummary> BuildDownloadSummary(Session& s, const std::string& fileName,
                                                    bool bootLoaderCheck, FileRefusal* refusal) {
    return BuildDownloadSummary(s, fileName, bootLoaderCheck, refusal, JobInput{});
}

JobInput JobInputOf(const CommandOptions& options) {
    return {options.fileText.get(), options.jobName, options.serial ? &*options.serial : nullptr,
            options.fileSha256};
}

std::optional<DownloadSummary> BuildDownloadSummary(Session& s, const std::string& fileName,
                                                    bool bootLoaderCheck, FileRefusal* refusal,
                                                    const JobInput& job) {
    // A run's file (a job's, checked) was read once, before any device work: those bytes are
    // the ones programmed, whatever the file holds by now.
    std::string digest;
    const HexLoadResult load = job.fileText != nullptr
                                   ? LoadHexData(*job.fileText, s.state.FileImage)
                                   : LoadHexFile(s, fileName, &digest);
    if (job.fileText != nullptr)
        digest = !job.fileSha256.empty() ? job.fileSha256 : app::Sha256Hex(*job.fileText);
    if (!load.opened) {
        if (refusal != nullptr)
            *refusal = {DescribeUnreadableHexFile(fileName, load), kFileNotFound, ""};
        return std::nullopt;
    }
    const Image& image = s.state.FileImage;
    // A file that stored nothing (empty, binary, not HEX at all) would only erase the chip;
    // so would one whose lines only look like records to the lax loader (a text of long
    // lines, a job file): no option makes such a file firmware.
    if (load.dataRecordLines == 0) {
        const std::string problem = "No data in " + fileName;
        ShowResult(s.panel, problem, Colour::Red, true);
        if (refusal != nullptr) *refusal = {problem, problem, digest};
        return std::nullopt;
    }

    std::vector<std::string> lines;
    ReadImageInfo(lines, InfoBlockOf(image));

    DownloadSummary summary;
    summary.checksum = load.checksum;
    summary.fileSha256 = digest;
    summary.text = (job.jobName.empty() ? "" : "Job: " + job.jobName + "\n") + "File: " + fileName +
                   "\n\n" + JoinInfoLines(lines) + "\nChecksum: " + FormatChecksum(load.checksum);
    if (job.serial != nullptr) {
        // The image with the board's number, as it will be programmed and verified.
        Image withSerial = image;
        for (std::size_t i = 0; i < job.serial->bytes.size(); ++i)
            withSerial[(job.serial->address + i) & 0xFFFF] = job.serial->bytes[i];
        summary.serialChecksum = ImageChecksum(withSerial);
        summary.text += Format("\nSerial number: %llu at %04X\nChecksum with it: %s",
                               static_cast<unsigned long long>(job.serial->number),
                               static_cast<unsigned>(job.serial->address),
                               FormatChecksum(*summary.serialChecksum).c_str());
    }
    SummaryBuilder builder(s, summary);

    // A damaged file is shown as such in every mode; the operator still decides.
    if (load.badLines > 0)
        builder.warn(
            Format("\n\nBad record in line %d!! (%d in all)", load.firstBadLine, load.badLines));
    if (load.checksumErrorLines > 0)
        builder.warn(Format("\n\nRecord checksum error in line %d!! (%d in all)",
                            load.firstChecksumErrorLine, load.checksumErrorLines));
    // A file cut short (a copy or a download that stopped) ends without its end record.
    if (!load.endRecord) builder.warn("\n\nNo end-of-file record!!");

    if (s.state.Mode == ExtDownload) {
        if (load.highestAddress < kVectorAddress) {
            builder.warn("\n\nInterrupt Vector no value!!");
        } else {
            // One line and one alarm for every calibration byte the file would overwrite.
            for (std::uint32_t a = kCpFirst; a <= kCpLast; ++a) {
                if (image[a] != 0xFF)
                    builder.warn(
                        Format("\n\nCP Paremeter(%04X ~ %04X) Overwrite!!", kCpFirst, kCpLast));
            }
        }
    } else if (bootLoaderCheck) {
        if (load.highestAddress >= s.state.BootLoaderLimit)
            builder.warn("\n\nAddress Overwrite BootLoader!!");
        // The region ends at ImageEnd: what the file holds above it is never written.
        const std::uint16_t end = ImageEnd(image);
        if (ImageEndUsable(end)) {
            for (std::uint32_t a = end + 1u; a < s.state.BootLoaderLimit; ++a) {
                if (image[a] != 0xFF) {
                    builder.warn(
                        Format("\n\nData from %04X past ImageEnd (%04X) not programmed!!", a, end));
                    break;
                }
            }
        }
    }
    // The warnings are about the file; the number, the board's own, goes in last.
    if (job.serial != nullptr) {
        for (std::size_t i = 0; i < job.serial->bytes.size(); ++i)
            s.state.FileImage[(job.serial->address + i) & 0xFFFF] = job.serial->bytes[i];
    }
    return summary;
}

Confirmation AskToDownload(Session& s, const std::string& fileName, bool bootLoaderCheck,
                           const JobInput& job, const Question& question) {
    Confirmation asked;
    asked.summary = BuildDownloadSummary(s, fileName, bootLoaderCheck, &asked.refusal, job);
    if (!asked.summary) return asked;
    // A warning the operator has not yet seen for this file (the mode in effect gives it now)
    // is never answered by Enter alone.
    const auto seen = [&](const std::string& warning) {
        return std::ranges::find(*question.accepted, warning) != question.accepted->end();
    };
    const bool yesIsDefault =
        question.accepted == nullptr || std::ranges::all_of(asked.summary->warnings, seen);
    asked.confirmed =
        s.panel.askYesNo(asked.summary->text, question.caption, asked.summary->icon, yesIsDefault);
    return asked;
}

}  // namespace tq
