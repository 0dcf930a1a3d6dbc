#include "gui/station_counts.h"

#include <memory>

#include "app/job_file.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "image/text_format.h"
#include "records/record_store.h"
#include "records/report_data.h"

namespace tq::gui {

std::optional<BoardCounts> JobCounts(const RecordTarget& records, const std::string& jobName,
                                     std::string* error) {
    if (records.location.empty()) return std::nullopt;
    const std::unique_ptr<records::RecordStore> store =
        records::OpenRecordStoreForReading(records.location, error);
    if (!store) return std::nullopt;
    records::ReportQuery query;
    query.filter.job = jobName;
    query.failedBoardsLimit = 0;
    const auto report = store->report(query, error);
    if (!report) return std::nullopt;
    // Boards, as the report tells them apart (by the job's numbers): a board tried again
    // counts once, passed when any of its attempts passed.
    BoardCounts counts;
    counts.passed = report->headline.passedBoards;
    counts.failed = report->headline.boards - report->headline.passedBoards;
    return counts;
}

std::string JobSummaryText(const PreparedJob& job) {
    auto image = std::make_unique<Image>();
    const std::uint32_t checksum = LoadHexData(*job.fileText, *image).checksum;
    return app::DescribeJob(job.job) + "  Checksum:   " + FormatChecksum(checksum) + "\n";
}

}  // namespace tq::gui
