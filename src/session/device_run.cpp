#include "session/device_run.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/queue_pump.h"
#include "app/settings.h"
#include "image/text_format.h"
#include "session/exit_status.h"
#include "session/interrupt.h"
#include "session/run_record.h"

namespace tq {

namespace {

// The words of a device choice that found no one device, as the run's result says them.
std::string ChoiceResult(const RunOptions& options, const BoardChoice& chosen) {
    switch (chosen.stop) {
        case BoardChoice::Stop::None:
            break;
        case BoardChoice::Stop::Aborted:
            return "Waiting for a device aborted.";
        case BoardChoice::Stop::NoDevice: {
            std::string what = "No supported device";
            if (!options.mode.empty()) what += " for --mode " + options.mode;
            if (!options.device.empty()) what += " at " + options.device;
            if (!options.serial.empty()) what += " with serial " + options.serial;
            return what + (options.waitSeconds ? " arrived in time." : " found.");
        }
        case BoardChoice::Stop::Ambiguous:
            return Format(
                "%zu devices of mode %s are connected: choose one with --device "
                "PATH or --serial S (or program all of them with download --all).",
                chosen.matching.size(), ModeName(chosen.matching.front().mode).c_str());
    }
    return {};
}

int ChoiceExit(BoardChoice::Stop stop) {
    switch (stop) {
        case BoardChoice::Stop::None:
            break;
        case BoardChoice::Stop::Aborted:
            return kExitAborted;
        case BoardChoice::Stop::NoDevice:
            return kExitNoDevice;
        case BoardChoice::Stop::Ambiguous:
            return kExitUsage;
    }
    return kExitOk;
}

// The record of a run that stopped before its board's run, through a writer of its own.
void KeepStoppedRecord(const RunOptions& options, RunSummary& summary, int code,
                       const std::string& log, const GangEvents& events) {
    RecordWriter records;
    if (const auto notice = KeepBoardRecord(options, summary, code, log, records)) {
        GangEvent told;
        told.kind = GangEvent::Kind::Record;
        told.record = &*notice;
        if (events) events(told);
    }
}

}  // namespace

BoardRun BoardRunOf(const RunOptions& options, const std::vector<DeviceEntry>& table,
                    const CalibrationChoice& calibration, const RunFirmware& firmware) {
    return BoardRun{{table, {}, ModeIndex(options.mode)},
                    calibration,
                    options.job,
                    CommandOptionsFor(options, firmware)};
}

RunSummary RunOneBoard(const RunOptions& options, const BoardCommand& command,
                       const LoneFrontEnd& frontEnd, const GangEvents& events) {
    RunSummary summary;
    summary.command = options.command;
    summary.file = options.hexFile.value_or("");
    auto stop = [&](RunRefusal refusal, const BoardChoice* choice = nullptr) {
        summary.result = refusal.message;
        if (frontEnd.stopped) frontEnd.stopped(refusal, choice);
        return refusal.exitCode;
    };
    RunRefusal refusal;
    auto checked = CheckBoardRun(options, &refusal);
    if (!checked) {
        KeepStoppedRecord(options, summary, stop(std::move(refusal)), {}, events);
        return summary;
    }
    // The member's progress, known once its thread starts; the panel is made before.
    std::function<void(const ProgressEvent&)> memberProgress;
    RunPanel& panel = frontEnd.panel(checked->log.get(), [&memberProgress](const ProgressEvent& e) {
        if (memberProgress) memberProgress(e);
    });
    std::string error;
    const std::vector<std::uint8_t> key = LoadUnlockKey(&error);
    if (!error.empty() && frontEnd.keyIgnored) frontEnd.keyIgnored(error);

    error.clear();
    GangMember member;
    member.pump = std::make_unique<QueuePump>();
    SimulationSettings simulation = SimulationSettingsOf(options, key);
    simulation.count = options.count;
    const auto simulate = SimulationOf(options, &error);
    if (error.empty()) member.backend = MakeBackEnd(*member.pump, simulate, simulation, &error);
    if (!member.backend.controller) {
        const int code =
            stop({RunRefusal::Check::BackEnd, options.simulate ? kExitFile : kExitNoDevice, error});
        KeepStoppedRecord(options, summary, code, {}, events);
        return summary;
    }
    member.unlockKey = member.backend.sessionKey(key);
    member.log = std::move(checked->log);
    member.logName = options.logFile;
    // A run stopped before its board: what its back end and log came to, and its record.
    auto stopped = [&](int code) {
        if (member.pump->terminating()) code = kExitAborted;
        MemberFrontEnd said = frontEnd.member;
        std::string why;
        if (!member.backend.finish(&why)) {
            if (said.say) said.say(why);
            if (code == kExitOk) code = kExitFile;
        }
        int logErrno = panel.logError();
        if (member.log && std::fclose(member.log.release()) != 0 && logErrno == 0) logErrno = errno;
        if (logErrno != 0 && said.say)
            said.say(Format("Cannot write the log file %s: %s", options.logFile.c_str(),
                            std::strerror(logErrno)));
        KeepStoppedRecord(options, summary, code, panel.logText(), events);
        return summary;
    };

    const auto table = LoadRunDeviceTable(&refusal);
    if (!table) return stopped(stop(std::move(refusal)));
    BoardChoice chosen;
    {
        // No session waits here and no chip is touched: an interrupt asks to close at once.
        QueuePump& pump = *member.pump;
        InterruptWatch watch(pump, [&pump](int) { pump.requestTerminate(); });
        chosen =
            ChooseBoard(*member.backend.controller, pump, *table, ModeIndex(options.mode),
                        {options.device, options.serial}, options.waitSeconds, frontEnd.waiting);
    }
    if (chosen.stop != BoardChoice::Stop::None) {
        return stopped(stop(
            {RunRefusal::Check::Device, ChoiceExit(chosen.stop), ChoiceResult(options, chosen)},
            &chosen));
    }
    // The session sees only the chosen device, so the core's scan finds just that one.
    member.device = *chosen.device;
    member.controller = std::make_unique<FilteredController>(
        *member.backend.controller,
        SameDevice(member.device, ListAcceptedDevices(*member.backend.controller, *table)));

    std::vector<GangMember> members;
    members.push_back(std::move(member));
    MemberFrontEnd lone = frontEnd.member;
    lone.panel = [&](GangMemberContext& context) -> RunPanel& {
        memberProgress = context.onProgress;
        return panel;
    };
    std::vector<RunSummary> runs;
    RunMembers(members, options,
               BoardRunOf(options, *table, checked->calibration, checked->firmware), command, lone,
               runs, events);
    return runs.front();
}

std::optional<PreparedStation> PrepareStation(const RunOptions& options, RunRefusal* refusal,
                                              std::string* keyIgnored) {
    PreparedStation station;
    if (auto refused = CheckRun(options, &station.firmware)) {
        *refusal = std::move(*refused);
        return std::nullopt;
    }
    auto table = LoadRunDeviceTable(refusal);
    if (!table) return std::nullopt;
    station.table = std::move(*table);
    station.unlockKey = LoadUnlockKey(keyIgnored);
    return station;
}

std::optional<PreparedGang> PrepareGang(const RunOptions& options, RunRefusal* refusal,
                                        std::string* keyIgnored) {
    auto station = PrepareStation(options, refusal, keyIgnored);
    if (!station) return std::nullopt;
    PreparedGang gang{std::move(station->firmware), std::move(station->table), {}};
    const std::vector<std::uint8_t>& key = station->unlockKey;
    std::string error;
    bool aborted = false;
    gang.members = MakeGangMembers(options, gang.table, key, &error, &aborted);
    if (gang.members.empty()) {
        *refusal = {RunRefusal::Check::Device,
                    aborted            ? kExitAborted
                    : options.simulate ? kExitFile
                                       : kExitNoDevice,
                    error};
        return std::nullopt;
    }
    if (auto refused = CheckGangLogs(options, gang.members)) {
        *refusal = std::move(*refused);
        return std::nullopt;
    }
    return gang;
}

}  // namespace tq
