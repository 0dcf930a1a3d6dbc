// The two short commands: Restart and Connect.  Neither disables a control.

#include "app/reporting.h"
#include "flash/commands.h"
#include "flash/init.h"
#include "flash/send.h"

namespace tq {

Step RestartDevice(Session& s, std::string& statusText) {
    const bool ext = flash_detail::IsExtMode(s);
    ShowCommandStatus(s.panel, statusText, "Restart Device -> Free Run...", Colour::Blue, true);
    LogLine(s.panel, "Restart...", Colour::Blue, true);
    ReportPacket report;
    report.setCommand(CmdRestart);
    FeaturePacket feature;
    feature.setCommand(CmdRestart);
    s.pump.sleepMs(10);
    // The burner answers a restart like any request, and only "Success." counts; a boot
    // loader or product may reset before it answers, so the feature transport sends the
    // request once and reads no answer.
    const int status = ext ? SendReportCommand(s, report) : SendFeatureCommand(s, feature);
    const bool success = ext ? status == 0 : status >= 0;
    LogRule(s.panel);
    if (success) {
        ShowCommandStatus(s.panel, statusText, "Restart Device -> Free Run...Success.",
                          Colour::Green, false);
    } else {
        ShowCommandStatus(s.panel, statusText, "Restart Device -> Free Run...Fail!", Colour::Red,
                          false);
    }
    return {success, TransferFailureIn(s.link, Phase::Restart)};
}

CommandResult RunRestart(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, CommandKind::Restart, options,
                        [](Session& session, const CommandOptions&, CommandResult& result) {
                            const Step run = RestartDevice(session, result.statusText);
                            result.failure = run.failure;
                            if (run.ok) return CommandOutcome::Succeeded;
                            LogFailure(session, run.failure);
                            return CommandOutcome::Failed;
                        });
}

CommandResult RunConnect(Session& s, const CommandOptions& options) {
    return RunAsCommand(s, CommandKind::Connect, options,
                        [](Session& session, const CommandOptions& opts, CommandResult& result) {
                            const Step run =
                                ConnectDevice(session, opts.i2cMode, result.statusText);
                            result.failure = run.failure;
                            if (run.ok) return CommandOutcome::Succeeded;
                            LogFailure(session, run.failure);
                            return CommandOutcome::Failed;
                        });
}

void Abort(Session& s) {
    s.state.AbortRequested = true;
}

}  // namespace tq
