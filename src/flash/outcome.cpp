#include "flash/outcome.h"

#include "image/text_format.h"

namespace tq {

const char* PhaseName(Phase phase) {
    switch (phase) {
        case Phase::Command:
            return "Command";
        case Phase::Init:
            return "Init";
        case Phase::CpRead:
            return "CP read";
        case Phase::Calibration:
            return "Calibration";
        case Phase::Erase:
            return "Erase";
        case Phase::Write:
            return "Write";
        case Phase::Verify:
            return "Verify";
        case Phase::Read:
            return "Read";
        case Phase::Restart:
            return "Restart";
        case Phase::Restore:
            return "Restore";
    }
    return "Command";
}

std::string DescribeFailure(const Failure& f) {
    if (f.address < 0) return std::string(PhaseName(f.phase)) + " failed: " + f.reason;
    return Format("%s failed at %04X: %s", PhaseName(f.phase), static_cast<unsigned>(f.address),
                  f.reason.c_str());
}

std::optional<Failure> TransferFailureIn(const LinkState& link, Phase phase) {
    const auto& f = link.ResponseState.failure;
    if (!f) return std::nullopt;
    return Failure{phase, f->address, f->status, f->reason};
}

}  // namespace tq
