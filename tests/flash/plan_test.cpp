/*
 * Checks how a flash region is cut into requests before anything is sent. Write and read chunks,
 * block erases and the region erase are each planned from a Region, with covered as the running
 * total of bytes done. CalibrationFirst then reorders a finished chunk plan, and has to renew
 * those totals.
 */
#include "flash/plan.h"

#include <gtest/gtest.h>

#include "app/region.h"

namespace tq {
namespace {

std::int32_t Sum(const std::vector<PlannedRequest>& plan) {
    std::int32_t n = 0;
    for (const auto& r : plan) n += r.length;
    return n;
}

TEST(PlanTest, ChunksCoverTheRegionInOrder) {
    struct Case {
        Region region;
        std::size_t chunk;
        std::size_t requests;
        std::uint16_t lastAddress;
        std::uint8_t lastLength;
    };
    // The burner's 0x8000 bytes make 574 chunks of 57 and a rest of 50, which starts at 0x8000 +
    // 574 * 57 = 0xFFCE. The boot loader's 0x7400 bytes divide evenly into 232 chunks of 128, so
    // its last one is full.
    const Case cases[] = {
        {RegionForMode(ExtDownload), kReportChunk, 575, 0xFFCE, 50},
        {RegionForMode(BootLoader), kFeatureChunk, 232, 0xF380, 128},
        {{0x1002, 0x8000, 4096, "x"}, kFeatureChunk, 33, 0x9000, 2},
        {{1, 0x8000, 4096, "x"}, kReportChunk, 1, 0x8000, 1},
    };
    for (const auto& c : cases) {
        const auto plan = PlanRequests(c.region, c.chunk);
        ASSERT_EQ(plan.size(), c.requests) << c.region.length;
        EXPECT_EQ(plan.back().address, c.lastAddress);
        EXPECT_EQ(plan.back().length, c.lastLength);
        EXPECT_EQ(plan.back().covered, c.region.length);
        EXPECT_EQ(Sum(plan), c.region.length);
        for (std::size_t i = 1; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].address, plan[i - 1].address + plan[i - 1].length);
        }
    }
    // An empty or negative length gives an empty plan, so callers must not take front() or back()
    // unchecked.
    EXPECT_TRUE(PlanRequests({0, 0x8000, 4096, "x"}, kReportChunk).empty());
    EXPECT_TRUE(PlanRequests({-5, 0x8000, 4096, "x"}, kReportChunk).empty());
}

TEST(PlanTest, BlockEraseOfTheBurnerRegion) {
    const auto plan = PlanBlockErase(RegionForMode(ExtDownload));
    ASSERT_EQ(plan.size(), 8U);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].address, 0x8000 + 0x1000 * i);
        EXPECT_EQ(plan[i].length, 0);
        EXPECT_EQ(plan[i].covered, static_cast<std::int32_t>(0x1000 * (i + 1)));
    }
    // A block size that would never advance plans nothing instead of looping.
    EXPECT_TRUE(PlanBlockErase({0x8000, 0x8000, 0, "x"}).empty());
}

TEST(PlanTest, RegionEraseCountsEveryTouchedPage) {
    struct Case {
        std::int32_t length;
        std::uint8_t pages;
    };
    // Rounded up: a last page that is only partly written is erased as well.
    for (const Case c :
         {Case{0x7400, 0xE8}, Case{0x1002, 0x21}, Case{0x1000, 0x20}, Case{1, 1}, Case{0, 0}}) {
        // Pages are 128 bytes: 0x1002 bytes fill 32 pages and touch a 33rd, hence 0x21. The
        // request's length stays 1 whatever the region, even for zero pages.
        const PlannedRequest r = PlanRegionErase({c.length, 0x8000, 4096, "x"});
        EXPECT_EQ(r.pageCount, c.pages) << c.length;
        EXPECT_EQ(r.address, 0x8000);
        EXPECT_EQ(r.length, 1);
        EXPECT_EQ(r.covered, c.length);
    }
}

TEST(PlanTest, CalibrationChunksGoFirst) {
    const auto plan = CalibrationFirst(PlanRequests(RegionForMode(ExtDownload), kReportChunk));
    ASSERT_EQ(plan.size(), 575U);
    // 0xFF95..0xFFCD and 0xFFCE..0xFFFF hold the twelve bytes 0xFFC4..0xFFCF.
    EXPECT_EQ(plan[0].address, 0xFF95);
    EXPECT_EQ(plan[1].address, 0xFFCE);
    EXPECT_TRUE(plan[0].calibration && plan[1].calibration);
    EXPECT_EQ(plan[2].address, 0x8000);
    EXPECT_FALSE(plan[2].calibration);
    // The totals follow the new order: after the two moved chunks 57 + 50 = 107 bytes are done,
    // although both lie at the region's end.
    EXPECT_EQ(plan[1].covered, 57 + 50);
    EXPECT_EQ(plan.back().address, 0xFF5C);
    EXPECT_EQ(plan.back().covered, 0x8000);
    // A region below the block is left as it is.
    const auto low = PlanRequests(RegionForMode(BootLoader), kFeatureChunk);
    // This region ends at 0xF3FF, so no chunk touches 0xFFC4 and the first stays first.
    EXPECT_EQ(CalibrationFirst(low).front().address, 0x8000);
}

}  // namespace
}  // namespace tq
