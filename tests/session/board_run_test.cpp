// One board's run as the engine runs it for every front end: the session opened before the
// first scan, the command run only on a device the scan checked out, and the end told once.

#include "session/board_run.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/data_paths.h"
#include "app/null_panel.h"
#include "app/queue_pump.h"
#include "link/device_table.h"
#include "session/back_end.h"
#include "session/device_choice.h"
#include "session/exit_status.h"
#include "sim/simulate_option.h"

namespace tq {
namespace {

struct Heard {
    std::vector<BoardEvent::Kind> kinds;
    bool activeAtOpened = false;
    BoardStop stopAtEnded = BoardStop::None;
};

// A run on one simulated EXT-Download burner, its controller showing the device or not.
BoardEnd RunOnSimulatedBurner(bool showDevice, int* commandCalls, Heard& heard,
                              RunOutcome& outcome) {
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    EXPECT_TRUE(table) << error;
    QueuePump pump;
    BackEnd backend = MakeBackEnd(pump, sim::ParseSimulateOption("ext", &error), {}, &error);
    EXPECT_TRUE(backend.controller) << error;
    FilteredController shown(*backend.controller,
                             [showDevice](const hid::DeviceInfo&) { return showDevice; });
    NullPanel panel;
    Session session(panel, pump, &shown);
    const SessionCloser closer(session);
    BoardRun run{{*table, backend.sessionKey({}), ExtDownload}, {}, nullptr, {}};
    run.command.verify = true;
    auto command = [&](Session& s, const CommandOptions& options) {
        ++*commandCalls;
        EXPECT_NE(s.link.ActiveDevice, nullptr);
        EXPECT_TRUE(options.verify);
        CommandResult result;
        result.outcome = CommandOutcome::Succeeded;
        result.statusText = "Connect Success.";
        return result;
    };
    return RunBoard(session, run, command, outcome, [&](const BoardEvent& event) {
        heard.kinds.push_back(event.kind);
        if (event.kind == BoardEvent::Kind::Opened)
            heard.activeAtOpened = session.link.ActiveDevice != nullptr;
        if (event.kind == BoardEvent::Kind::Ended) heard.stopAtEnded = event.end->stop;
    });
}

TEST(BoardRun, RunsTheCommandOnTheDeviceTheFirstScanCheckedOut) {
    int calls = 0;
    Heard heard;
    RunOutcome outcome;
    const BoardEnd end = RunOnSimulatedBurner(true, &calls, heard, outcome);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(end.stop, BoardStop::None);
    EXPECT_EQ(end.exitCode, kExitOk);
    ASSERT_TRUE(end.result);
    EXPECT_EQ(outcome.result, "Connect Success.");
    EXPECT_EQ(outcome.modeIndex, ExtDownload);
    using K = BoardEvent::Kind;
    EXPECT_EQ(heard.kinds, (std::vector<K>{K::Opened, K::Started, K::Ended}));
    EXPECT_FALSE(heard.activeAtOpened);  // told before the first scan
}

TEST(BoardRun, ADeviceThatCannotBeOpenedIsNeverWorkedOn) {
    int calls = 0;
    Heard heard;
    RunOutcome outcome;
    const BoardEnd end = RunOnSimulatedBurner(false, &calls, heard, outcome);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(end.stop, BoardStop::NotOpened);
    EXPECT_EQ(end.exitCode, kExitNoDevice);
    EXPECT_FALSE(end.result);
    EXPECT_EQ(heard.stopAtEnded, BoardStop::NotOpened);
    // No command started on it.
    EXPECT_EQ(heard.kinds,
              (std::vector<BoardEvent::Kind>{BoardEvent::Kind::Opened, BoardEvent::Kind::Ended}));
    EXPECT_TRUE(outcome.result.empty());  // the front end says it in its own words
}

}  // namespace
}  // namespace tq
