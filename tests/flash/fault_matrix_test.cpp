// The fault matrix: a whole Download with verify in each mode, with exactly one simulated
// fault armed at one request of every phase (init, calibration read, erase, the calibration
// writes, first and last write, verify, restart), for every fault kind.  Runs on the fake
// clock.  After each run the chip's calibration block is the factory one, success is reported
// only when the flash holds the file, and a failure's last log line names where it happened.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "flash_rig.h"
#include "image/calibration_backup.h"

namespace tq::test {
namespace {

struct Cell {
    int mode;
    sim::FaultKind kind;
    std::int32_t value;
    std::uint8_t command;
    std::uint32_t at;
    bool flashTest = false;
};

const char* KindName(sim::FaultKind k) {
    static const char* const kNames[] = {
        "Lost",        "BadChecksum", "WrongAddress", "WrongLength", "WrongCommand",
        "WrongStatus", "WrongData",   "Refused",      "Stale",       "Unplug",
        "Slow",        "UnplugAfter", "Crash"};
    return kNames[static_cast<int>(k)];
}

const char* CommandName(std::uint8_t c) {
    switch (c) {
        case CmdInit:
            return "init";
        case CmdErase:
            return "erase";
        case CmdWrite:
            return "write";
        case CmdRead:
            return "read";
        default:
            return "restart";
    }
}

bool IsUnplug(sim::FaultKind k) {
    return k == sim::FaultKind::Unplug || k == sim::FaultKind::UnplugAfter;
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
    const Cell& c = info.param;
    static const char* const kModes[] = {"Ext", "BootLoader", "OnBoard"};
    const bool back = IsUnplug(c.kind) && c.value > 0;
    return std::string(c.flashTest ? "FlashTest" : "") + kModes[c.mode] + "_" + KindName(c.kind) +
           (back ? "Back" : "") + "_" + CommandName(c.command) + std::to_string(c.at);
}

// The firmware ends at 0x8FFF in the feature modes: 32 writes and 32 verify reads.
std::uint16_t EndFor(int mode) {
    return mode == ExtDownload ? 0xFFFF : 0x8FFF;
}

struct Position {
    std::uint8_t command;
    std::uint32_t at;
};

// EXT-Download: 40 timing reads, the calibration block read twice, 8 erases (the last one
// takes the calibration block), 575 writes (the two that carry the block first), 575 reads.
const Position kExtPositions[] = {
    {CmdInit, 1},    {CmdRead, 1},  {CmdRead, 40},  {CmdRead, 41}, {CmdRead, 42},
    {CmdErase, 1},   {CmdErase, 8}, {CmdWrite, 1},  {CmdWrite, 2}, {CmdWrite, 3},
    {CmdWrite, 575}, {CmdRead, 43}, {CmdRead, 617},
};
const Position kFeaturePositions[] = {
    {CmdInit, 1}, {CmdErase, 1}, {CmdWrite, 1},   {CmdWrite, 32},
    {CmdRead, 1}, {CmdRead, 32}, {CmdRestart, 1},
};

struct KindCase {
    sim::FaultKind kind;
    std::int32_t value;
    bool featureOnly;
};
const KindCase kKinds[] = {
    {sim::FaultKind::AnswerLost, 0, false},
    {sim::FaultKind::BadChecksum, 0, false},
    {sim::FaultKind::WrongAddress, 0, false},
    {sim::FaultKind::WrongLength, 0, false},
    {sim::FaultKind::WrongCommand, 0, false},
    {sim::FaultKind::WrongStatus, 3, false},
    {sim::FaultKind::WrongDataByte, 5, false},
    {sim::FaultKind::FeatureRefused, 200, true},
    {sim::FaultKind::StaleAnswer, -1, true},
    {sim::FaultKind::Unplug, 0, false},
    {sim::FaultKind::Slow, 3500, false},
    // The device leaves the bus before or after carrying the request out, for good or to
    // come back half a second later.
    {sim::FaultKind::Unplug, 500, false},
    {sim::FaultKind::UnplugAfter, 0, false},
    {sim::FaultKind::UnplugAfter, 500, false},
};

std::vector<Cell> DownloadCells() {
    std::vector<Cell> cells;
    for (int mode : {ExtDownload, BootLoader, OnBoard}) {
        const bool ext = mode == ExtDownload;
        std::vector<Position> positions(
            ext ? std::begin(kExtPositions) : std::begin(kFeaturePositions),
            ext ? std::end(kExtPositions) : std::end(kFeaturePositions));
        for (const Position& p : positions) {
            if (p.command == CmdRestart && mode != OnBoard) continue;
            for (const KindCase& k : kKinds)
                if (!(ext && k.featureOnly))
                    cells.push_back({mode, k.kind, k.value, p.command, p.at});
        }
    }
    return cells;
}

std::vector<Cell> FlashTestCells() {
    std::vector<Cell> cells;
    for (const Position p : {Position{CmdErase, 8}, Position{CmdWrite, 1}, Position{CmdWrite, 2}})
        for (const KindCase& k : kKinds)
            if (!k.featureOnly)
                cells.push_back({ExtDownload, k.kind, k.value, p.command, p.at, true});
    return cells;
}

const std::string& FirmwarePath(int mode) {
    static std::map<int, std::string> paths;
    auto& path = paths[mode];
    if (path.empty())
        path = FirmwareFile(Firmware(EndFor(mode)), EndFor(mode), "matrix" + std::to_string(mode));
    return path;
}

// The address of the at-th request with this command in a run without faults, from the
// requests the device received.
int AddressOf(VirtualFlashRig& rig, std::uint8_t command, std::uint32_t at) {
    std::uint32_t seen = 0;
    for (const auto& r : rig.sim.received(rig.id)) {
        if (r.size() < 5 || r[0] != 5 || r[1] != command) continue;
        if (++seen == at) return r[3] | r[4] << 8;
    }
    return -1;
}

// The flash holds what the command wrote: the file (EXT-Download: but the calibration block),
// or the Flash Test's counting pattern.
bool FlashHoldsTheImage(VirtualFlashRig& rig, const Cell& c) {
    const std::uint16_t end = c.mode == ExtDownload ? 0xFFC3 : EndFor(c.mode);
    const auto flash = rig.Flash(0x8000, end - 0x8000 + 1U);
    const Image image = Firmware(EndFor(c.mode));
    for (std::uint32_t a = 0x8000; a <= end; ++a) {
        const std::uint8_t want =
            c.flashTest ? static_cast<std::uint8_t>(0x80 + (a - 0x8000)) : image[a];
        if (flash[a - 0x8000] != want) return false;
    }
    if (c.mode != ExtDownload) return true;
    const auto top = rig.Flash(0xFFD0, 0x30);
    for (std::uint32_t a = 0xFFD0; a <= 0xFFFF; ++a) {
        const std::uint8_t want =
            c.flashTest ? static_cast<std::uint8_t>(0x80 + (a - 0x8000)) : image[a];
        if (top[a - 0xFFD0] != want) return false;
    }
    return true;
}

bool HasLineStarting(const RecordingPanel& panel, const std::string& prefix) {
    for (const auto& l : panel.logTexts())
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

void ExpectRestoredFromBackup(VirtualFlashRig& rig, const Cell& c) {
    const std::string backup = rig.s->state.CalibrationBackupFile;
    ASSERT_FALSE(backup.empty());
    EXPECT_TRUE(HasLineStarting(rig.panel, "CP Information NOT restored! It should read 11 22 33"));
    const auto lines = rig.panel.logTexts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("backup: " + backup) != std::string::npos;
    }));
    rig.sim.clearFaults(rig.id);
    rig.sim.plugIn(rig.id);
    ASSERT_TRUE(rig.Settle());
    // What the chip holds now is no calibration: a plain run refuses to write it back.
    rig.s->state.BlankCalibration = AppState::BlankPolicy::Refuse;
    rig.panel.answers = {true};
    const std::size_t erases = rig.Received(CmdErase);
    EXPECT_EQ(c.flashTest ? RunFlashTest(*rig.s, rig.options).outcome
                          : RunDownload(*rig.s, rig.options).outcome,
              CommandOutcome::Failed);
    EXPECT_EQ(rig.Received(CmdErase), erases) << "nothing erased";
    ASSERT_TRUE(rig.Settle());
    std::string error;
    rig.s->state.RestoredCalibration = ReadCalibrationBackup(backup, &error);
    ASSERT_TRUE(rig.s->state.RestoredCalibration) << error;
    rig.s->state.RestoredCalibrationFile = backup;
    rig.s->state.BlankCalibration = AppState::BlankPolicy::Refuse;
    rig.panel.answers = {true};
    EXPECT_EQ(c.flashTest ? RunFlashTest(*rig.s, rig.options).outcome
                          : RunDownload(*rig.s, rig.options).outcome,
              CommandOutcome::Succeeded);
    EXPECT_TRUE(rig.CalibrationIntact()) << "restored from the backup";
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, KeepsTheCalibrationAndReportsOnlyWhatHappened) {
    const Cell& c = GetParam();
    VirtualFlashRig rig(c.mode);
    // Each cell its own folder: a failed restore leaves a note there for the device.
    const auto backups =
        std::filesystem::path(::testing::TempDir()) / "tq_matrix" / CellName({c, 0});
    std::filesystem::remove_all(backups);
    rig.s->state.CalibrationBackupDir = backups.string();
    rig.options.file = FirmwarePath(c.mode);
    rig.panel.answers = {true};
    rig.options.verify = true;
    sim::Fault fault;
    fault.kind = c.kind;
    fault.command = c.command;
    fault.atRequest = c.at;
    fault.value = c.value;
    ASSERT_TRUE(rig.sim.arm(rig.id, fault));

    const CommandResult result =
        c.flashTest ? RunFlashTest(*rig.s, rig.options) : RunDownload(*rig.s, rig.options);
    const CommandOutcome outcome = result.outcome;

    if (IsUnplug(c.kind) && c.value == 0 && !rig.CalibrationIntact()) {
        // Erased, then the device left for good: nothing can write the block back now, so the
        // log says so and names the backup, which restores it once the device is back.
        ExpectRestoredFromBackup(rig, c);
        return;
    }
    EXPECT_TRUE(rig.CalibrationIntact()) << "the calibration block is the factory one";
    EXPECT_FALSE(rig.s->state.CalibrationExposed);
    EXPECT_FALSE(rig.s->state.CommandRunning);
    const std::string status = rig.panel.lastResult();
    // The result says what the window showed, and no more.
    EXPECT_EQ(result.statusText, status);
    if (outcome == CommandOutcome::Succeeded) {
        EXPECT_TRUE(FlashHoldsTheImage(rig, c)) << "success reported over a wrong flash";
        EXPECT_NE(status.find("Success"), std::string::npos) << status;
        ASSERT_TRUE(result.verifiedRange);
        EXPECT_EQ(result.verifiedRange->first, 0x8000);
        EXPECT_EQ(result.bytesWritten, static_cast<std::uint32_t>(result.verifiedRange->second));
        EXPECT_TRUE(result.phaseName().empty()) << result.phaseName();
        return;
    }
    EXPECT_EQ(status.find("Success"), std::string::npos) << status;
    // The last line names the phase, the address and the reason of the first failure.
    const std::string last = rig.panel.logTexts().back();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(last, m, std::regex("([A-Za-z ]+) failed( at ([0-9A-F]{4}))?: .+")))
        << last;
    EXPECT_EQ(result.phaseName(), m[1].str());
    EXPECT_EQ(result.failureAddress(), m[3].matched ? std::stoi(m[3].str(), nullptr, 16) : -1);
    EXPECT_FALSE(result.failureReason().empty());
    // Only a failure in the verify comes after every byte was written.
    const std::uint32_t region = c.mode == ExtDownload ? 0x8000 : 0x7400;
    if (result.phaseName() != "Verify") {
        EXPECT_LT(result.bytesWritten, region) << result.phaseName();
    }
    // A device that left the bus fails at the request after it; an init that failed only in
    // its timing reads fails at the calibration read.
    if (IsUnplug(c.kind) || (c.command == CmdRead && c.at <= 40 && c.mode == ExtDownload)) return;
    const int address = AddressOf(rig, c.command, c.at);
    if (address >= 0 && m[3].matched) {
        const int named = std::stoi(m[3].str(), nullptr, 16);
        if (result.failureReason() == "the data differ") {
            // A verify names the first byte that differs, within the request's chunk.
            EXPECT_GE(named, address) << last;
            EXPECT_LT(named, address + static_cast<int>(FeaturePacket::kDataSize)) << last;
        } else {
            EXPECT_EQ(named, address) << last;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Download, FaultMatrix, ::testing::ValuesIn(DownloadCells()), CellName);
INSTANTIATE_TEST_SUITE_P(FlashTest, FaultMatrix, ::testing::ValuesIn(FlashTestCells()), CellName);

}  // namespace
}  // namespace tq::test
