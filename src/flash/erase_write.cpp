#include <algorithm>
#include <type_traits>

#include "app/close_request.h"
#include "app/reporting.h"
#include "flash/block_diff.h"
#include "flash/calibration_guard.h"
#include "flash/passes.h"
#include "flash/plan.h"
#include "flash/send.h"

namespace tq {

using flash_detail::BeginPass;
using flash_detail::ClosePass;
using flash_detail::Send;
using flash_detail::Sent;
using flash_detail::StopRequested;

namespace {

template <class P>
void FillRequest(P& p, std::uint8_t command, const PlannedRequest& r) {
    p.setCommand(command);
    p.setAddress(r.address);
    p.setLength(r.length);
}

template <class P>
Step EraseRegion(Session& s, const Region& region, const CommandOptions& options) {
    Step step;
    if constexpr (std::is_same_v<P, ReportPacket>) {
        for (const auto& r : PlanBlockErase(region)) {
            ReportPacket p;
            FillRequest(p, CmdErase, r);
            // From here until its write-back is confirmed the calibration block is exposed,
            // answered or not.
            if (EraseHoldsCalibration(region, r.address)) BeginCalibrationExposure(s);
            if (!step.take(Sent(s, Send(s, p), Phase::Erase))) step.fail();
            flash_detail::ShowProgress(s, Phase::Erase, region, r.covered);
            if (StopRequested(s) || !step.ok) break;
        }
    } else {
        // The Clear Parameter erase has no stop test of its own: the region's erase follows
        // whatever it answered.
        if (options.clearParameter) {
            FeaturePacket clear;
            clear.setCommand(CmdErase);
            if (!step.take(Sent(s, Send(s, clear), Phase::Erase))) step.fail();
        }
        const PlannedRequest r = PlanRegionErase(region);
        FeaturePacket p;
        FillRequest(p, CmdErase, r);
        p.data()[0] = r.pageCount;
        if (!step.take(Sent(s, Send(s, p), Phase::Erase))) step.fail();
        flash_detail::ShowProgress(s, Phase::Erase, region, r.covered);
    }
    return step;
}

/// Whether the request r writes a byte of the board's serial number.
bool CarriesSerial(const PlannedRequest& r, const CommandOptions& options) {
    if (!options.serial || options.serial->bytes.empty()) return false;
    const std::uint32_t first = options.serial->address;
    const auto last = static_cast<std::uint32_t>(first + options.serial->bytes.size() - 1);
    const std::uint32_t end = r.address + r.length;  // past the request's last byte
    return r.length > 0 && r.address <= last && first < end;
}

template <class P>
PassResult WriteRegion(Session& s, const Region& region, const CommandOptions& options) {
    PassResult pass;
    Step& step = pass.step;
    auto plan = PlanRequests(region, P::kDataSize);
    if constexpr (std::is_same_v<P, ReportPacket>) plan = CalibrationFirst(std::move(plan));
    const auto calibrationRequests = std::count_if(
        plan.begin(), plan.end(), [](const PlannedRequest& r) { return r.calibration; });
    std::ptrdiff_t confirmed = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedRequest& r = plan[i];
        P p;
        flash_detail::FillWriteRequest(s.state, p, r.address, r.length);
        // Before it goes out: a request sent and never answered may have been carried out.
        if (CarriesSerial(r, options)) pass.serialWriteSent = true;
        const bool answered = step.take(Sent(s, Send(s, p), Phase::Write));
        if (!answered) step.fail();
        // The echo is checked after every request, also after one without a usable answer.
        const bool same = flash_detail::EchoMatches(s.state, p);
        if (!same) {
            ShowBlockDiff(s, p, true, Colour::Gray, Colour::Green, Colour::Red, options.showDetail);
            step.take(Step::Failed(Phase::Write, r.address, "the echo differs"));
            step.fail();
        }
        if (answered && same) pass.bytesWritten += r.length;
        // The block is safe once every request that carries it was answered and echoed.
        if (r.calibration && answered && same && ++confirmed == calibrationRequests &&
            s.state.CalibrationExposed)
            CalibrationBlockConfirmed(s);
        flash_detail::ShowProgress(s, Phase::Write, region, r.covered);
        if (!step.ok || s.pump.terminating()) break;
        // An abort between the two requests that carry the calibration block would leave
        // it half written on an erased chip: finish the pair first.
        const bool inCalibrationPair =
            r.calibration && i + 1 < plan.size() && plan[i + 1].calibration;
        if (s.state.AbortRequested && !inCalibrationPair) break;
    }
    return pass;
}

}  // namespace

PassResult ErasePass(Session& s, const Region& region, const CommandOptions& options) {
    BeginPass(s, region, Phase::Erase);
    PassResult pass;
    pass.step = flash_detail::IsExtMode(s) ? EraseRegion<ReportPacket>(s, region, options)
                                           : EraseRegion<FeaturePacket>(s, region, options);
    LogRule(s.panel);
    flash_detail::EndProgress(s, Phase::Erase, region, pass.step.ok);
    return pass;
}

PassResult WritePass(Session& s, const Region& region, const CommandOptions& options) {
    BeginPass(s, region, Phase::Write);
    const PassResult pass = flash_detail::IsExtMode(s)
                                ? WriteRegion<ReportPacket>(s, region, options)
                                : WriteRegion<FeaturePacket>(s, region, options);
    ClosePass(s, Phase::Write, region, pass.step.ok);
    return pass;
}

}  // namespace tq
