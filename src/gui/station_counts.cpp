#include "gui/station_counts.h"

#include <memory>

#include "app/job_file.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "image/text_format.h"
#include "records/record_store.h"

namespace tq::gui {

std::optional<BoardCounts> JobCounts(const RecordTarget& records, const std::string& jobName,
                                     std::string* error) {
    if (records.location.empty()) return std::nullopt;
    const std::unique_ptr<records::RecordStore> store =
        records::OpenRecordStoreForReading(records.location, error);
    if (!store) return std::nullopt;
    records::RecordFilter filter;
    filter.job = jobName;
    const auto rows = store->yield(filter, error);
    if (!rows) return std::nullopt;
    BoardCounts counts;
    for (const records::YieldRow& row : *rows) {
        counts.passed += row.passes;
        counts.failed += row.failures;
    }
    return counts;
}

std::string JobSummaryText(const PreparedJob& job) {
    auto image = std::make_unique<Image>();
    const std::uint32_t checksum = LoadHexData(*job.fileText, *image).checksum;
    return app::DescribeJob(job.job) + "  Checksum:   " + FormatChecksum(checksum) + "\n";
}

}  // namespace tq::gui
