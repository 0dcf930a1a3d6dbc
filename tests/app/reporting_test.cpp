#include <gtest/gtest.h>

#include <thread>

#include "app/queue_pump.h"
#include "app/region.h"
#include "app/reporting.h"
#include "support/recording_panel.h"

namespace tq {
namespace {

TEST(FormatElapsed, TruncatesToHundredths) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0.00 s"},      {5, "0.00 s"},    {59, "0.05 s"},
        {999, "0.99 s"},    {1005, "1.00 s"}, {1234, "1.23 s"},
        {61000, "61.00 s"}, {1999, "1.99 s"}, {0xFFFFFFFFu, "4294967.29 s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(FormatElapsed(ms), text) << ms;
}

TEST(HexBytes, TwoDigitsAndASpacePerByte) {
    const std::uint8_t bytes[] = {0x01, 0xAB, 0x00};
    EXPECT_EQ(HexBytes(bytes, 3), "01 AB 00 ");
    EXPECT_EQ(HexBytes(bytes, 0), "");
    EXPECT_EQ(HexBytes(bytes, -1), "");
    const std::uint8_t twelve[12] = {};
    EXPECT_EQ(HexBytes(twelve, 12).size(), 36U);
}

TEST(LogLine, LinesKeepTheirOwnColoursAndBreaksSplit) {
    test::RecordingPanel panel;
    LogLine(panel, "", Colour::Blue);
    LogLine(panel, "a\nb", Colour::Red);
    LogRule(panel);
    ASSERT_EQ(panel.log.size(), 4U);
    EXPECT_EQ(panel.log[0].text, "");
    EXPECT_EQ(panel.log[1].colour, Colour::Red);
    EXPECT_EQ(panel.log[2].text, "b");
    EXPECT_EQ(panel.log[3].text, std::string(30, '-'));
    EXPECT_EQ(panel.log[3].colour, Colour::Black);
}

TEST(SelectRegionForMode, RegionAndCpGroupPerMode) {
    test::RecordingPanel panel;
    QueuePump pump;
    AppContext session(panel, pump);
    struct Case {
        DownloadMode mode;
        std::int32_t length;
        const char* title;
        bool cpShown;
    };
    const Case cases[] = {{NoMode, 0x8000, "(EXT) Write to Flash...", false},
                          {ExtDownload, 0x8000, "(EXT) Write to Flash...", true},
                          {BootLoader, 0x7400, "(BL) Write to Flash...", false},
                          {OnBoard, 0x7400, "(OB) Write to Flash...", false}};
    for (const auto& c : cases) {
        session.state.Mode = c.mode;
        SelectRegionForMode(session);
        EXPECT_EQ(session.state.FlashRegion.length, c.length);
        EXPECT_EQ(session.state.FlashRegion.startAddress, 0x8000);
        EXPECT_EQ(session.state.FlashRegion.passTitle, c.title);
        EXPECT_EQ(panel.visible[Control::GroupBoxCpInfo], c.cpShown);
    }
}

TEST(QueuePump, WaitReturnsOnPostOrDeadlineWithoutSpinning) {
    QueuePump pump;
    bool ran = false;
    std::thread poster([&] { pump.post([&] { ran = true; }); });
    pump.waitForEvents(pump.tickMs() + 5000);
    poster.join();
    EXPECT_TRUE(ran);
    const auto t0 = pump.tickMs();
    pump.waitForEvents(t0 + 30);
    EXPECT_GE(pump.tickMs() - t0, 29U);
}

}  // namespace
}  // namespace tq
