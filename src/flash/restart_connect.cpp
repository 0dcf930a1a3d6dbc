// The two short commands: Restart and Connect.  Neither disables a control.

#include "app/reporting.h"
#include "flash/commands.h"
#include "flash/init.h"
#include "flash/send.h"

namespace tq {

bool RestartDevice(Session& s) {
    const bool ext = flash_detail::IsExtMode(s);
    s.state.Phase = "Restart";
    ShowCommandStatus(s, "Restart Device -> Free Run...", Colour::Blue, true);
    LogLine(s.panel, "Restart...", Colour::Blue, true);
    ReportPacket report;
    report.setCommand(CmdRestart);
    FeaturePacket feature;
    feature.setCommand(CmdRestart);
    s.pump.sleepMs(10);
    // The burner answers a restart like any request, and only "Success." counts; a boot
    // loader or product may reset before it answers, so the feature transport sends the
    // request once and reads no answer.
    const bool success =
        ext ? SendReportCommand(s, report) == 0 : SendFeatureCommand(s, feature) >= 0;
    LogRule(s.panel);
    if (success) {
        ShowCommandStatus(s, "Restart Device -> Free Run...Success.", Colour::Green, false);
    } else {
        ShowCommandStatus(s, "Restart Device -> Free Run...Fail!", Colour::Red, false);
    }
    return success;
}

CommandResult RunRestart(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, options, [](Session& session) {
        if (RestartDevice(session)) return CommandOutcome::Succeeded;
        LogFirstFailure(session);
        return CommandOutcome::Failed;
    });
}

CommandResult RunConnect(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, options, [](Session& session) {
        if (ConnectDevice(session) == 0) return CommandOutcome::Succeeded;
        LogFirstFailure(session);
        return CommandOutcome::Failed;
    });
}

void LogFirstFailure(Session& s) {
    if (s.state.FirstFailure) LogLine(s.panel, DescribeFailure(*s.state.FirstFailure), Colour::Red);
}

void Abort(Session& s) {
    s.state.AbortRequested = true;
}

}  // namespace tq
