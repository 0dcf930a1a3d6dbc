#include "flash/block_diff.h"

#include <gtest/gtest.h>

#include "app/queue_pump.h"
#include "support/recording_panel.h"

namespace tq::test {
namespace {

struct DiffRig {
    DiffRig() {
        request.setCommand(CmdRead);
        request.setAddress(0x8000);
        request.setLength(57);
        for (int i = 0; i < 57; ++i) {
            request.data()[i] = static_cast<std::uint8_t>(i);
            s.state.ReadBackImage[0x8000 + i] = static_cast<std::uint8_t>(i);
            s.state.WriteEchoImage[0x8000 + i] = static_cast<std::uint8_t>(i);
        }
        s.state.ReadBackImage[0x8012] = 0xEE;
    }
    RecordingPanel panel;
    QueuePump pump;
    Session s{panel, pump};
    ReportPacket request;
};

TEST(BlockDiffTest, OneDifferingByteShowsItsRow) {
    DiffRig rig;
    ShowBlockDiff(rig.s, rig.request, false, Colour::Gray, Colour::Green, Colour::Red);
    const std::vector<LogEntry> expected = {
        {"[S-R]8000: Sucecss.", Colour::Green},
        {"[S]8010: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ", Colour::Gray},
        {"[R]8010: 10 11 EE 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ", Colour::Red},
        {"[S-R]8020: Sucecss.", Colour::Green},
        {"[S-R]8030: Sucecss.", Colour::Green},  // the last row holds 9 bytes
    };
    ASSERT_EQ(rig.panel.log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rig.panel.log[i].text, expected[i].text);
        EXPECT_EQ(rig.panel.log[i].colour, expected[i].colour) << i;
    }
    EXPECT_TRUE(rig.panel.recolours.empty()) << "without Show Detail nothing is recoloured";
}

TEST(BlockDiffTest, ShowDetailRecoloursTheDifferingByteAndThePrefix) {
    DiffRig rig;
    rig.panel.log.push_back({"earlier line", Colour::Black});
    // the running command's "Show Detail"
    ShowBlockDiff(rig.s, rig.request, false, Colour::Gray, Colour::Green, Colour::Red, true);
    ASSERT_EQ(rig.panel.log.size(), 6U);
    EXPECT_EQ(rig.panel.log[3].colour, Colour::Green);
    // The [R] line begins after "earlier line\n", "[S-R]8000: Sucecss.\n" and the [S] line.
    const std::size_t start = 13 + 20 + rig.panel.log[2].text.size() + 1;
    ASSERT_EQ(rig.panel.recolours.size(), 2U);
    EXPECT_EQ(rig.panel.recolours[0].start, start + 9 + 3 * 2);
    EXPECT_EQ(rig.panel.recolours[0].count, 2U);
    EXPECT_EQ(rig.panel.recolours[0].colour, Colour::Red);
    EXPECT_EQ(rig.panel.recolours[1].start, start);
    EXPECT_EQ(rig.panel.recolours[1].count, 9U);
}

TEST(BlockDiffTest, WriteEchoUsesTheWriteLabels) {
    DiffRig rig;
    rig.s.state.WriteEchoImage[0x8038] = 0;  // the last of the 57 bytes
    ShowBlockDiff(rig.s, rig.request, true, Colour::Gray, Colour::Green, Colour::Red);
    ASSERT_EQ(rig.panel.log.size(), 5U);
    EXPECT_EQ(rig.panel.log[0].text, "[W-R]8000: Sucecss.");
    EXPECT_EQ(rig.panel.log[3].text, "[W]8030: 30 31 32 33 34 35 36 37 38 ");
    EXPECT_EQ(rig.panel.log[4].text, "[R]8030: 30 31 32 33 34 35 36 37 00 ");
}

}  // namespace
}  // namespace tq::test
