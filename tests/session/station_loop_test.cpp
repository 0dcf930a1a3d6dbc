// A station under the simulator: boards seated one after another, each run in its own slot as
// it arrives, a slot starting again only once a new board is seated, the counts, a stop that
// lets a running board finish, and a board that lost its device tried again as the same board.

#include "session/station_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/data_paths.h"
#include "app/queue_pump.h"
#include "link/device_table.h"
#include "records/record_store.h"
#include "session/exit_status.h"
#include "session/station_source.h"
#include "sim/fault_option.h"
#include "sim/flash_model.h"

namespace tq {
namespace {

using K = StationEvent::Kind;

// A station of count simulated EXT-Download burners, each slot's device taken out before it
// starts, running Connect on each board seated.
struct Station {
    explicit Station(int count, int retries = 0, std::string records = {}) {
        std::string error;
        setup.options.command = "connect";
        setup.options.simulate = "ext";
        setup.options.count = count;
        setup.options.mode = "ext";
        if (records.empty()) {
            setup.options.noRecords = true;
        } else {
            setup.options.records = records;
        }
        const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
        EXPECT_TRUE(table) << error;
        setup.table = *table;
        setup.op = RunConnect;
        setup.retries = retries;
        made = SimulatedStationSource::Make(setup.options, {}, &error);
        EXPECT_TRUE(made) << error;
        source = made.get();
        for (int n = 1; n <= count; ++n) source->simulator(n)->unplug(source->deviceId(n));
    }

    std::optional<std::string> start() {
        loop = std::make_unique<StationLoop>(
            pump, setup,
            [this](const StationEvent& event) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                heard.push_back(event);
                // What the event points to lives only during the call.
                heard.back().record = nullptr;
                if (event.outcome != nullptr) {
                    outcomes.push_back(*event.outcome);
                    heard.back().outcome = &outcomes.back();
                }
            },
            std::move(made));
        return loop->start();
    }

    // Each board gets a download of the example firmware instead.
    void setDownload() {
        setup.options.command = "download";
        setup.op = RunDownload;
        setup.command.file = DataFile("example-firmware.hex").string();
    }
    void seat(int n) { source->simulator(n)->plugIn(source->deviceId(n)); }
    void takeOut(int n) { source->simulator(n)->unplug(source->deviceId(n)); }
    void arm(int n, const char* fault) {
        std::string error;
        const auto parsed = sim::ParseFaultOption(fault, &error);
        ASSERT_TRUE(parsed) << error;
        source->simulator(n)->arm(source->deviceId(n), *parsed);
    }

    // Runs the pump until enough events of kind were heard (real time, within 20 s).
    void until(K kind, std::size_t times) {
        const std::uint32_t start = pump.tickMs();
        while (count(kind) < times && pump.tickMs() - start < 20000)
            pump.waitForEvents(pump.tickMs() + 50);
        ASSERT_GE(count(kind), times) << "waiting for event " << static_cast<int>(kind);
    }
    [[nodiscard]] std::size_t count(K kind) const {
        std::size_t n = 0;
        for (const auto& e : heard) n += e.kind == kind ? 1 : 0;
        return n;
    }
    [[nodiscard]] std::vector<StationEvent> of(K kind) const {
        std::vector<StationEvent> found;
        for (const auto& e : heard)
            if (e.kind == kind) found.push_back(e);
        return found;
    }
    // The slot's events, without the passes and the records.
    [[nodiscard]] std::vector<K> slotKinds(int slot) const {
        std::vector<K> kinds;
        for (const auto& e : heard)
            if (e.slot == slot && e.kind != K::Pass && e.kind != K::Record) kinds.push_back(e.kind);
        return kinds;
    }

    std::thread::id caller = std::this_thread::get_id();
    QueuePump pump;
    StationSetup setup;
    std::unique_ptr<SimulatedStationSource> made;
    SimulatedStationSource* source = nullptr;
    std::unique_ptr<StationLoop> loop;
    std::vector<StationEvent> heard;
    std::deque<RunOutcome> outcomes;
};

TEST(StationLoop, EachBoardRunsInItsSlotAsItIsSeatedAndASlotStartsAgainOnlyForANewBoard) {
    Station station(3);
    station.arm(2, "wrong-status@1");  // the second slot's board fails: no transport reason
    ASSERT_FALSE(station.start());
    station.until(K::SlotSeen, 3);
    // Seated one after another; the others go on waiting.
    for (int n = 1; n <= 3; ++n) {
        station.seat(n);
        station.until(K::BoardEnded, static_cast<std::size_t>(n));
    }
    // The first board stays seated: its slot starts nothing until a new board arrives.
    station.pump.waitForEvents(station.pump.tickMs() + 200);
    EXPECT_EQ(station.count(K::BoardStarted), 3u);
    station.takeOut(1);
    station.until(K::Emptied, 1);
    station.seat(1);
    station.until(K::BoardEnded, 4);
    station.loop->stop();
    station.until(K::Stopped, 1);
    EXPECT_TRUE(station.loop->stopped());

    std::set<int> boards;
    for (const auto& e : station.of(K::BoardEnded)) {
        EXPECT_TRUE(boards.insert(e.board).second) << "board " << e.board << " told twice";
        EXPECT_EQ(e.passed, e.slot != 2) << e.slot;
        EXPECT_FALSE(e.retry);
        ASSERT_NE(e.outcome, nullptr);
        EXPECT_EQ(e.outcome->exitCode, e.slot == 2 ? kExitFailed : kExitOk);
        EXPECT_EQ(e.device.serial, "SIM" + std::to_string(e.slot));
    }
    EXPECT_EQ(boards, (std::set<int>{1, 2, 3, 4}));
    const StationCounts counts = station.of(K::Stopped).front().counts;
    EXPECT_EQ(counts.passed, 3);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.total, 4);
    EXPECT_EQ(station.loop->counts().total, 4);
    EXPECT_EQ(station.slotKinds(1),
              (std::vector<K>{K::SlotSeen, K::Seated, K::BoardStarted, K::BoardEnded, K::Emptied,
                              K::Seated, K::BoardStarted, K::BoardEnded}));
    EXPECT_EQ(station.slotKinds(3),
              (std::vector<K>{K::SlotSeen, K::Seated, K::BoardStarted, K::BoardEnded}));
    EXPECT_EQ(station.heard.front().kind, K::Started);
    EXPECT_EQ(station.heard.back().kind, K::Stopped);
}

TEST(StationLoop, AStopWhileABoardRunsLetsItFinishAndStartsNoOther) {
    Station station(2);
    station.arm(1, "slow=400@1");  // the board takes a while
    ASSERT_FALSE(station.start());
    station.seat(1);
    station.until(K::BoardStarted, 1);
    station.loop->stop();
    station.seat(2);  // arrives after the stop: never started
    station.until(K::Stopped, 1);
    ASSERT_EQ(station.count(K::BoardEnded), 1u);
    const StationEvent ended = station.of(K::BoardEnded).front();
    EXPECT_TRUE(ended.passed) << ended.reason;
    EXPECT_EQ(ended.slot, 1);
    EXPECT_EQ(station.count(K::BoardStarted), 1u);
    EXPECT_EQ(station.of(K::Stopped).front().counts.total, 1);
}

TEST(StationLoop, AnAbortStopsTheRunningBoardsWithTheirCalibrationBlockKept) {
    Station station(1);
    station.setDownload();
    station.arm(1, "slow=300@erase:2");  // the erase goes on a while
    ASSERT_FALSE(station.start());
    station.seat(1);
    station.until(K::Pass, 1);
    station.loop->abort();
    station.until(K::Stopped, 1);
    ASSERT_EQ(station.count(K::BoardEnded), 1u);
    const StationEvent ended = station.of(K::BoardEnded).front();
    EXPECT_FALSE(ended.passed);
    EXPECT_FALSE(ended.retry);
    EXPECT_EQ(ended.outcome->exitCode, kExitAborted) << ended.reason;
    EXPECT_EQ(station.of(K::Stopped).front().counts.failed, 1);
    bool blockThere = false;
    station.source->simulator(1)->withFlash(station.source->deviceId(1), [&](sim::FlashModel& f) {
        for (std::uint16_t a = 0xFFC4; a <= 0xFFCF; ++a)
            blockThere = blockThere || f.bytes()[a] != 0xFF;
    });
    EXPECT_TRUE(blockThere);
}

TEST(StationLoop, ABoardThatLeftTheBusIsTriedAgainAsTheSameBoardWithARecordForEachAttempt) {
    if (!records::StoreBuiltIn()) GTEST_SKIP() << "production records are not in this build";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tq_session_station_retry_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string store = (dir / "records.sqlite").string();
    Station station(1, 2, store);
    station.arm(1, "unplug=100@1");  // leaves the bus once, back 100 ms later
    ASSERT_FALSE(station.start());
    station.seat(1);
    station.until(K::BoardEnded, 2);
    station.loop->stop();
    station.until(K::Stopped, 1);

    const auto ended = station.of(K::BoardEnded);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(ended[0].retry);
    EXPECT_FALSE(ended[0].passed);
    EXPECT_EQ(ended[0].attempt, 1);
    EXPECT_FALSE(ended[1].retry);
    EXPECT_TRUE(ended[1].passed) << ended[1].reason;
    EXPECT_EQ(ended[1].attempt, 2);
    EXPECT_EQ(ended[0].board, ended[1].board);  // the same board
    EXPECT_EQ(station.count(K::Record), 2u);
    const StationCounts counts = station.of(K::Stopped).front().counts;
    EXPECT_EQ(counts.total, 1);
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 0);

    std::string error;
    auto records = records::OpenRecordStoreForReading(store, &error);
    ASSERT_TRUE(records) << error;
    const auto runs = records->query({}, 0, &error);
    ASSERT_TRUE(runs) << error;
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_TRUE(runs->front().passed);  // newest first
    EXPECT_FALSE(runs->back().passed);
}

TEST(StationLoop, RetriesOutOfRangeAreRefusedAtTheStart) {
    Station station(1, kMaxRetries + 1);
    const auto refused = station.start();
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "retries must be 0 to 10, not 11");
    EXPECT_TRUE(station.loop->stopped());
}

}  // namespace
}  // namespace tq
