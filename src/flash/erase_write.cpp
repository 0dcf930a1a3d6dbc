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
using flash_detail::StopRequested;

namespace {

template <class P>
void FillRequest(P& p, std::uint8_t command, const PlannedRequest& r) {
    p.setCommand(command);
    p.setAddress(r.address);
    p.setLength(r.length);
}

template <class P>
bool EraseRegion(Session& s, const Region& region, bool showProgress) {
    bool ok = true;
    if constexpr (std::is_same_v<P, ReportPacket>) {
        for (const auto& r : PlanBlockErase(region)) {
            ReportPacket p;
            FillRequest(p, CmdErase, r);
            // From here until its write-back is confirmed the calibration block is exposed,
            // answered or not.
            if (EraseHoldsCalibration(region, r.address)) BeginCalibrationExposure(s);
            if (Send(s, p) != 0) ok = false;
            if (showProgress) flash_detail::ShowProgress(s, region, r.covered);
            if (StopRequested(s) || !ok) break;
        }
    } else {
        // The Clear Parameter erase has no stop test of its own: the region's erase follows
        // whatever it answered.
        if (s.state.Options.clearParameter) {
            FeaturePacket clear;
            clear.setCommand(CmdErase);
            if (Send(s, clear) != 0) ok = false;
        }
        const PlannedRequest r = PlanRegionErase(region);
        FeaturePacket p;
        FillRequest(p, CmdErase, r);
        p.data()[0] = r.pageCount;
        if (Send(s, p) != 0) ok = false;
        if (showProgress) flash_detail::ShowProgress(s, region, r.covered);
    }
    return ok;
}

template <class P>
bool WriteRegion(Session& s, const Region& region, bool showProgress) {
    bool ok = true;
    auto plan = PlanRequests(region, P::kDataSize);
    if constexpr (std::is_same_v<P, ReportPacket>) plan = CalibrationFirst(std::move(plan));
    const auto calibrationRequests = std::count_if(
        plan.begin(), plan.end(), [](const PlannedRequest& r) { return r.calibration; });
    std::ptrdiff_t confirmed = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedRequest& r = plan[i];
        P p;
        flash_detail::FillWriteRequest(s.state, p, r.address, r.length);
        const bool answered = Send(s, p) == 0;
        if (!answered) ok = false;
        // The echo is checked after every request, also after one without a usable answer.
        const bool same = flash_detail::EchoMatches(s.state, p);
        if (!same) {
            ShowBlockDiff(s, p, true, Colour::Gray, Colour::Green, Colour::Red);
            NoteFailure(s.state, r.address, "the echo differs");
            ok = false;
        }
        if (answered && same) s.state.Tally.bytesWritten += r.length;
        // The block is safe once every request that carries it was answered and echoed.
        if (r.calibration && answered && same && ++confirmed == calibrationRequests &&
            s.state.CalibrationExposed)
            CalibrationBlockConfirmed(s);
        if (showProgress) flash_detail::ShowProgress(s, region, r.covered);
        if (!ok || s.pump.terminating()) break;
        // An abort between the two requests that carry the calibration block would leave
        // it half written on an erased chip: finish the pair first.
        const bool inCalibrationPair =
            r.calibration && i + 1 < plan.size() && plan[i + 1].calibration;
        if (s.state.AbortRequested && !inCalibrationPair) break;
    }
    return ok;
}

}  // namespace

bool ErasePass(Session& s, const Region& region, bool showProgress) {
    BeginPass(s, region, showProgress, "Erase");
    const bool ok = flash_detail::IsExtMode(s)
                        ? EraseRegion<ReportPacket>(s, region, showProgress)
                        : EraseRegion<FeaturePacket>(s, region, showProgress);
    LogRule(s.panel);
    if (ok && showProgress) flash_detail::ShowProgress(s, region, region.length);
    return ok;
}

bool WritePass(Session& s, const Region& region, bool showProgress) {
    BeginPass(s, region, showProgress, "Write");
    const bool ok = flash_detail::IsExtMode(s)
                        ? WriteRegion<ReportPacket>(s, region, showProgress)
                        : WriteRegion<FeaturePacket>(s, region, showProgress);
    ClosePass(s, region, ok, showProgress);
    return ok;
}

}  // namespace tq
