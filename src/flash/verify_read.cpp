#include <algorithm>
#include <type_traits>

#include "app/reporting.h"
#include "flash/block_diff.h"
#include "flash/passes.h"
#include "flash/plan.h"
#include "flash/send.h"

namespace tq {

using flash_detail::Send;
using flash_detail::Sent;
using flash_detail::StopRequested;

namespace {

enum class ReadKind { Verify, Read };

// One read request: the data field carries the expected bytes, FileImage's, and in a verify
// in EXT-Download the calibration bytes that the file leaves at 0xFF come from CpInfo.
template <class P>
void FillReadRequest(const AppState& st, P& p, const PlannedRequest& r,
                     bool calibrationFromCpInfo) {
    p.setCommand(CmdRead);
    p.setAddress(r.address);
    p.setLength(r.length);
    for (std::size_t k = 0; k < r.length; ++k) {
        const auto a = static_cast<std::uint16_t>(r.address + k);
        std::uint8_t b = st.FileImage[a];
        if (calibrationFromCpInfo && a >= kCpInfoAddress && a < kCpInfoAddress + st.CpInfo.size() &&
            b == 0xFF) {
            b = st.CpInfo[a - kCpInfoAddress];
        }
        p.data()[k] = b;
    }
}

template <class P>
PassResult ReadRegion(Session& s, const Region& region, const CommandOptions& options,
                      ReadKind kind) {
    constexpr bool ext = std::is_same_v<P, ReportPacket>;
    const bool verify = kind == ReadKind::Verify;
    const bool verifyOnly = verify && options.verifyOnly;
    const Phase phase = verify ? Phase::Verify : Phase::Read;
    PassResult pass;
    Step& step = pass.step;
    const auto plan = PlanRequests(region, P::kDataSize);
    std::size_t compared = 0;  // requests whose answer matched, in order from the first
    for (const auto& r : plan) {
        P p;
        FillReadRequest(s.state, p, r, ext && verify);
        const int result = Send(s, p);
        if (!step.take(Sent(s, result, phase))) step.fail();
        if (verify) {
            const Image& back = s.state.ReadBackImage;
            std::size_t differsAt = r.length;  // the first byte that differs
            for (std::size_t k = 0; k < r.length && differsAt == r.length; ++k)
                if (p.data()[k] != back[(r.address + k) & 0xFFFF]) differsAt = k;
            const bool same = differsAt == r.length;
            if (!same) {
                ShowBlockDiff(s, p, false, Colour::Gray, Colour::Green, Colour::Red,
                              options.showDetail);
                // The failure names the byte; the dump above shows the whole chunk.
                step.take(Step::Failed(phase, (r.address + static_cast<int>(differsAt)) & 0xFFFF,
                                       "the data differ"));
                step.fail();
            }
        }
        if (step.ok) ++compared;
        flash_detail::ShowProgress(s, phase, region, r.covered);
        if (StopRequested(s)) break;
        if (verifyOnly) {
            // Verify Only reads the whole region to show every difference; only a request that
            // got no usable answer, or an answer other than "Verify Error!", ends it.
            if (result != StatusSuccess && result != StatusVerifyError) break;
        } else if (!step.ok) {
            break;
        }
    }
    pass.complete = verify && step.ok && compared == plan.size();
    return pass;
}

PassResult RunReadPass(Session& s, const Region& region, const CommandOptions& options,
                       ReadKind kind) {
    if (kind == ReadKind::Read) s.state.ReadBackImage.fill(0xFF);
    const Phase phase = kind == ReadKind::Verify ? Phase::Verify : Phase::Read;
    flash_detail::BeginPass(s, region, phase);
    const PassResult pass = flash_detail::IsExtMode(s)
                                ? ReadRegion<ReportPacket>(s, region, options, kind)
                                : ReadRegion<FeaturePacket>(s, region, options, kind);
    flash_detail::ClosePass(s, phase, region, pass.step.ok);
    return pass;
}

}  // namespace

PassResult VerifyPass(Session& s, const Region& region, const CommandOptions& options) {
    return RunReadPass(s, region, options, ReadKind::Verify);
}

PassResult ReadPass(Session& s, const Region& region) {
    return RunReadPass(s, region, CommandOptions{}, ReadKind::Read);
}

}  // namespace tq
