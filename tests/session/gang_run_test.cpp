// A gang's run as the engine runs it for the front end: what each member's thread is given,
// the events it hears on its own thread in their order, each board's record settled, and a
// log that cannot be opened stopping every member before any starts.

#include "session/gang_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "app/queue_pump.h"
#include "session/exit_status.h"

namespace tq {
namespace {

std::vector<GangMember> Members(std::size_t n) {
    std::vector<GangMember> members(n);
    for (std::size_t i = 0; i < n; ++i) {
        members[i].pump = std::make_unique<QueuePump>();
        members[i].device.path = "sim:" + std::to_string(i + 1) + ":0";
        members[i].device.serial = "SIM" + std::to_string(i + 1);
    }
    return members;
}

TEST(RunGangMembers, EachMemberRunsOnItsThreadAndItsEventsComeInOrderOnTheCallersThread) {
    auto members = Members(3);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tq_session_gang_run_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    RunOptions options;
    options.command = "download";
    options.logFile = (dir / "run.log").string();
    options.noRecords = true;
    std::vector<RunOutcome> runs(3);
    std::vector<RunOutcome*> outcomes{&runs[0], &runs[1], &runs[2]};
    const auto caller = std::this_thread::get_id();
    std::map<std::size_t, std::vector<GangEvent::Kind>> heard;
    int started = 0;
    const auto refusal = RunGangMembers(
        members, options, outcomes,
        [&](GangMemberContext& context, RunOutcome& outcome) {
            EXPECT_NE(std::this_thread::get_id(), caller);
            EXPECT_NE(context.log, nullptr);
            EXPECT_EQ(&outcome, outcomes[context.index]);
            // A pass: its start, the same percent twice (told once), its end.
            context.onProgress({"Write", 0, 100, ProgressKind::Start});
            context.onProgress({"Write", 50, 100, ProgressKind::Step});
            context.onProgress({"Write", 50, 100, ProgressKind::Step});
            context.onProgress({"Write", 100, 100, ProgressKind::Finish});
            outcome.result = "Download Success.";
            outcome.exitCode = context.index == 1 ? kExitFailed : kExitOk;
            return std::string("log");
        },
        [&](const GangEvent& event) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            if (event.kind == GangEvent::Kind::Started) {
                ++started;
                EXPECT_TRUE(heard.empty());
                return;
            }
            heard[event.member].push_back(event.kind);
            if (event.kind == GangEvent::Kind::Ended) {
                EXPECT_EQ(event.outcome->exitCode, event.member == 1 ? kExitFailed : kExitOk);
            }
        });
    ASSERT_FALSE(refusal);
    EXPECT_EQ(started, 1);
    using K = GangEvent::Kind;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[i], (std::vector<K>{K::Pass, K::Pass, K::Pass, K::Record, K::Ended})) << i;
        EXPECT_TRUE(std::filesystem::exists(
            dir / ("run." + std::to_string(i + 1) + "-SIM" + std::to_string(i + 1) + ".log")));
        EXPECT_FALSE(runs[i].recordAttempted);  // --no-records
    }
}

TEST(RunGangMembers, ALogThatCannotBeOpenedStopsEveryMemberBeforeAnyStarts) {
    auto members = Members(2);
    RunOptions options;
    options.command = "download";
    options.logFile =
        (std::filesystem::temp_directory_path() / "tq-no-such-folder" / "run.log").string();
    options.noRecords = true;
    std::vector<RunOutcome> runs(2);
    int ran = 0;
    int told = 0;
    const auto refusal = RunGangMembers(
        members, options, {&runs[0], &runs[1]},
        [&](GangMemberContext&, RunOutcome&) {
            ++ran;
            return std::string();
        },
        [&](const GangEvent&) { ++told; });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->exitCode, kExitFile);
    EXPECT_EQ(refusal->message.rfind("Cannot write the log file ", 0), 0u) << refusal->message;
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace tq
