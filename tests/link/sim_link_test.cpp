// The link against the simulated devices, described by the shipped device list: discovery of
// each model, every failure row of both transports produced by the simulator's faults, and
// device removal and re-enumeration while a transaction waits.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/queue_pump.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "link/transport.h"
#include "sim/sim_controller.h"
#include "support/recording_panel.h"

namespace tq {
namespace {

using LogLines = std::vector<std::pair<std::string, Colour>>;
using sim::Fault;
using sim::FaultKind;
using sim::SimModel;

// Builds 56 bytes by rule rather than by table: each is 5 more than the last and wraps at 256, so
// byte 41 is 0xFE and byte 42 is 0x03. No two bytes are equal, since 5 is odd and 56 is below 256.
std::vector<std::uint8_t> Key() {
    std::vector<std::uint8_t> key(56);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x31 + i * 5);
    return key;
}

// Only the on-board model is given an unlock key; for the other models the field keeps its
// default.
sim::SimDeviceConfig Config(SimModel model) {
    sim::SimDeviceConfig config;
    config.model = model;
    if (model == SimModel::OnBoard) config.unlockKey = Key();
    return config;
}

class SimLink : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto table =
            LoadDeviceTable(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "devices.toml", &error);
        ASSERT_TRUE(table) << error;
        s.link.DeviceTable = *table;
        s.state.Started = true;
        AttachController(s);
    }

    /// Plugs a device in and pumps until the device change has been handled.
    int Add(SimModel model) {
        // Counted before the device is added, so a caption set while add() runs is not missed. The
        // result of PumpUntil is dropped: after 2000 ms without a caption the id is returned all
        // the same, which is why callers check ActiveDevice or Mode themselves.
        const std::size_t before = panel.captions.size();
        const int id = sim.add(Config(model));
        PumpUntil([&] { return panel.captions.size() > before; });
        return id;
    }

    // Runs the pump until the predicate holds or the time is up. The predicate is tested before
    // the first wait and once more at the end, so an event handled in the last wait still counts;
    // it must therefore bear being called repeatedly.
    template <typename Pred>
    bool PumpUntil(Pred pred, std::uint32_t ms = 2000) {
        // The signed difference keeps the test right when the tick counter wraps: from 0xFFFFFF00,
        // 2000 ms ahead is 0x6D0, and the subtraction still gives 2000.
        const std::uint32_t deadline = pump.tickMs() + ms;
        while (!pred() && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
            pump.waitForEvents(deadline);
        return pred();
    }

    // Reduces the panel's log to text and colour, so that one == checks the wording, the order and
    // the absence of further lines.
    LogLines Log() const {
        LogLines out;
        for (const auto& e : panel.log) out.emplace_back(e.text, e.colour);
        return out;
    }

    // Declaration order matters: the session is built from the three members above it, so it must
    // come last, and it is then destroyed first.
    test::RecordingPanel panel;
    QueuePump pump;
    sim::SimController sim{pump};
    Session s{panel, pump, &sim};
};

// Builds a write request for either packet type. The data bytes are 0x5A ^ i (0x5A, 0x5B, 0x58 and
// so on), so neighbours differ. The length is not checked against the packet's room; that is up to
// the caller.
template <typename P>
P Write(std::uint16_t address, std::uint8_t length) {
    P p;
    p.setCommand(CmdWrite);
    p.setAddress(address);
    p.setLength(length);
    for (std::size_t i = 0; i < length; ++i) p.data()[i] = static_cast<std::uint8_t>(0x5A ^ i);
    return p;
}

TEST_F(SimLink, DiscoversEachModelWithTheShippedList) {
    struct Case {
        SimModel model;
        int mode;
        const char* caption;
    };
    const Case cases[] = {
        {SimModel::Burner, ExtDownload, "TQ26B41 Flash Download App...0, [External burner]...1.00"},
        {SimModel::BootLoader, BootLoader, "TQ26B41 Flash Download App...0, [Boot loader]...1.00"},
        {SimModel::OnBoard, OnBoard, "TQ26B41 Flash Download App...1, [Example product]...1.00"},
    };
    // All three models pass through one session, so each round has to undo the last: the mode is
    // set back to NoMode, or a mode left over could satisfy the checks, and the removal is pumped
    // through before the next device is added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        s.state.Mode = NoMode;
        const int id = Add(c.model);
        EXPECT_EQ(s.state.Mode, c.mode);
        EXPECT_EQ(panel.shownMode, c.mode);
        EXPECT_TRUE(s.link.ActiveDevice);
        EXPECT_EQ(panel.captions.back(), c.caption);
        EXPECT_EQ(panel.lastResult(), "Ready.");
        sim.remove(id);
        PumpUntil([&] { return !s.link.ActiveDevice; });
        EXPECT_EQ(panel.lastResult(), "No Device.");
    }
}

// Each row plugs in a fresh burner, arms at most one fault and sends the same 57-byte write to
// 0x8000, whose last address is 0x8000 + 57 - 1 = 0x8038.
TEST_F(SimLink, ReportFailureRows) {
    struct Row {
        const char* name;
        std::optional<Fault> fault;
        // -1 when no usable answer came, otherwise the status the device answered with, as in the
        // row that expects 4.
        int result;
        LogLines log;
    };
    // The expected ranges come from the answer, not the request. An address one too high gives
    // 8001 ~ 8039 with the length unchanged; a length of 58 gives 8000 ~ 8039. An answer to
    // CmdRead is likewise logged as "Read", and the wait then goes on to its time-out, hence two
    // lines.
    const Row rows[] = {
        {"answer lost: no answer within 3000 ms",
         Fault{FaultKind::AnswerLost},
         -1,
         {{"No Response!", Colour::Red}}},
        {"unplugged: device gone while waiting", Fault{FaultKind::Unplug}, -1, {}},
        {"wrong checksum",
         Fault{FaultKind::BadChecksum},
         -1,
         {{"Write 8000 ~ 8038...Packet Checksum Fail!", Colour::Red}}},
        {"another address",
         Fault{FaultKind::WrongAddress},
         -1,
         {{"Write 8001 ~ 8039...Addr Error!", Colour::Red}}},
        {"another length",
         Fault{FaultKind::WrongLength},
         -1,
         {{"Write 8000 ~ 8039...Data Length Error!", Colour::Red}}},
        {"sound answer for another command",
         Fault{FaultKind::WrongCommand, 0, 1, 1, CmdRead},
         -1,
         {{"Read 8000 ~ 8038...Not the answer to this request!", Colour::Red},
          {"No Response!", Colour::Red}}},
        {"status 4",
         Fault{FaultKind::WrongStatus, 0, 1, 1, 4},
         4,
         {{"Write 8000 ~ 8038...Access To BootLoader Address!", Colour::Red}}},
        {"status 0", std::nullopt, 0, {{"Write 8000 ~ 8038...Success.", Colour::Green}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared before the device is added, so the expected lines also require that plugging in
        // logs nothing.
        panel.log.clear();
        const int id = Add(SimModel::Burner);
        ASSERT_TRUE(s.link.ActiveDevice);
        // Armed only once the device is active, so discovery runs without the fault.
        if (row.fault) sim.arm(id, *row.fault);
        ReportPacket request = Write<ReportPacket>(0x8000, 57);
        const std::uint32_t start = pump.tickMs();
        EXPECT_EQ(SendReportCommand(s, request), row.result);
        const std::uint32_t took = pump.tickMs() - start;
        EXPECT_EQ(Log(), row.log);
        // Must hold after each outcome, time-out and removal included, not only after a good
        // answer.
        EXPECT_FALSE(s.link.AwaitingResponse);
        // Waited for the whole time-out: no answer, or only one to another command.
        if (row.fault && (row.fault->kind == FaultKind::AnswerLost ||
                          row.fault->kind == FaultKind::WrongCommand)) {
            EXPECT_GE(took, 3000u);
        } else {
            EXPECT_LT(took, 1000u);  // an answer or a removal ends the wait at once
        }
        sim.remove(id);
        PumpUntil([&] { return !s.link.ActiveDevice; });
    }
}

// Having no device and closing during the wait both end in -1 with the time-out's line, unlike an
// unplugging during the wait, which logs nothing.
TEST_F(SimLink, ReportTransactionWithoutDeviceOrWhileClosing) {
    ReportPacket request = Write<ReportPacket>(0x8000, 57);
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));

    panel.log.clear();
    Add(SimModel::Burner);
    pump.post([this] { pump.requestTerminate(); });  // the window closes during the wait
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
    // Takes the terminate request back, so the pump is not left in that state for the fixture's
    // teardown.
    pump.clearTerminate();
}

// The feature transport gives up by count, not by time: 100 refusals still leave the 101st
// attempt, one more ends in -1. Giving up logs no line here, where the report transport writes "No
// Response!".
TEST_F(SimLink, FeatureFailureRows) {
    struct Row {
        const char* name;
        std::optional<Fault> fault;
        int result;
        LogLines log;
    };
    // The 128 bytes end at 0x807F. Both shifted rows end at 8080, for different reasons: 0x8001 +
    // 128 - 1 and 0x8000 + 129 - 1.
    const Row rows[] = {
        {"refused 100 times, accepted at the 101st",
         Fault{FaultKind::FeatureRefused, 0, 1, 1, 100},
         0,
         {{"Write 8000 ~ 807F...Success.", Colour::Green}}},
        {"refused 101 times", Fault{FaultKind::FeatureRefused, 0, 1, 1, 101}, -1, {}},
        {"no answer for this command in 101 reads",
         Fault{FaultKind::StaleAnswer, 0, 1, 1, -1},
         -1,
         {}},
        {"unplugged: device gone", Fault{FaultKind::Unplug}, -1, {}},
        {"wrong checksum",
         Fault{FaultKind::BadChecksum},
         -1,
         {{"Write 8000 ~ 807F...Packet Checksum Fail!", Colour::Red}}},
        {"another address",
         Fault{FaultKind::WrongAddress},
         -1,
         {{"Write 8001 ~ 8080...Addr Error!", Colour::Red}}},
        {"another length",
         Fault{FaultKind::WrongLength},
         -1,
         {{"Write 8000 ~ 8080...Data Length Error!", Colour::Red}}},
        {"status 3",
         Fault{FaultKind::WrongStatus, 0, 1, 1, 3},
         3,
         {{"Write 8000 ~ 807F...Verify Error!", Colour::Red}}},
        {"status 0", std::nullopt, 0, {{"Write 8000 ~ 807F...Success.", Colour::Green}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        panel.log.clear();
        const int id = Add(SimModel::BootLoader);
        ASSERT_TRUE(s.link.ActiveDevice);
        if (row.fault) sim.arm(id, *row.fault);
        FeaturePacket request = Write<FeaturePacket>(0x8000, 128);
        EXPECT_EQ(SendFeatureCommand(s, request), row.result);
        EXPECT_EQ(Log(), row.log);
        EXPECT_FALSE(s.link.AwaitingResponse);
        sim.remove(id);
        PumpUntil([&] { return !s.link.ActiveDevice; });
    }
}

TEST_F(SimLink, FeatureRestartAndMissingDevice) {
    FeaturePacket restart;
    restart.setCommand(CmdRestart);
    EXPECT_EQ(SendFeatureCommand(s, restart), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));

    panel.log.clear();
    const int id = Add(SimModel::BootLoader);
    // Five refusals are armed though one would do, so a retry would be refused as well and would
    // show as a second entry in received().
    sim.arm(id, Fault{FaultKind::FeatureRefused, 0, 1, 1, 5});
    EXPECT_EQ(SendFeatureCommand(s, restart), -1);  // one attempt, refused: no restart
    const auto received = sim.received(id);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0][1], CmdRestart);
    // A value this test never sets: the restart packet is given nothing but its command.
    EXPECT_EQ(received[0][2], 50);
    EXPECT_TRUE(panel.log.empty());
}

TEST_F(SimLink, ReportWaitWhenTheDeviceLeavesOrReturns) {
    // Removal during the wait ends the transaction at once with -1 and no line.
    int id = Add(SimModel::Burner);
    // The delay of 500 lies beyond the 400 ms bound below, so a return within the bound can only
    // come from the removal.
    sim.arm(id, Fault{FaultKind::Slow, 0, 1, 1, 500});
    // Posted, not called, so that the pump runs it inside the wait of SendReportCommand. Unlike
    // the remove() of the other tests, it is undone below by plugIn() with the same id.
    pump.post([&] { sim.unplug(id); });
    ReportPacket request = Write<ReportPacket>(0x8000, 57);
    std::uint32_t start = pump.tickMs();
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_LT(pump.tickMs() - start, 400u);
    EXPECT_TRUE(panel.log.empty());
    EXPECT_EQ(panel.lastResult(), "No Device.");

    // A device change while the answer is on its way: the device is re-acquired and the
    // transaction state reset, so the answer is dropped and the wait runs into its time-out.
    sim.plugIn(id);
    PumpUntil([&] { return s.link.ActiveDevice != nullptr; });
    sim.arm(id, Fault{FaultKind::Slow, 0, 1, 1, 300});
    // Uses sim.add() and not Add(), which would pump and so handle the device change before the
    // request is sent. The captions are counted after this line, so the two new ones belong to the
    // wait.
    sim.add(Config(SimModel::BootLoader));
    request = Write<ReportPacket>(0x8000, 57);
    const std::size_t captions = panel.captions.size();
    start = pump.tickMs();
    EXPECT_EQ(SendReportCommand(s, request), -1);
    // The answer was due after 300 ms; running to 3000 shows that it was dropped and not merely
    // late.
    EXPECT_GE(pump.tickMs() - start, 3000u);
    EXPECT_EQ(panel.captions.size(), captions + 2);  // rescanned during the wait
    EXPECT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
}

// The counterpart of the report case above: a rescan in mid-wait does not cost the feature
// transaction its answer. The 20 late polls stay well below the limit of 101 reads, so the result
// must be 0.
TEST_F(SimLink, FeatureWaitCarriesOnWithTheReacquiredDevice) {
    const int id = Add(SimModel::BootLoader);
    sim.arm(id, Fault{FaultKind::StaleAnswer, 0, 1, 1, 20});  // the answer shows 20 polls late
    FeaturePacket request = Write<FeaturePacket>(0x8000, 128);
    pump.post([&] { sim.add(Config(SimModel::Burner)); });
    const std::size_t captions = panel.captions.size();
    EXPECT_EQ(SendFeatureCommand(s, request), 0);
    EXPECT_EQ(panel.captions.size(), captions + 2);  // rescanned during the wait
    EXPECT_EQ(Log(), (LogLines{{"Write 8000 ~ 807F...Success.", Colour::Green}}));
}

}  // namespace
}  // namespace tq
