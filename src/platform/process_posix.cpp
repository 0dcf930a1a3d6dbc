#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process.h"

namespace tq {

namespace {

/// The first line of a file of /proc ("" when it cannot be read).
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

/// The start time of process pid in clock ticks after the boot (field 22 of its stat file,
/// after the command name in parentheses, which may hold spaces); "" when unknown.
std::string StartTicks(std::int64_t pid) {
    const std::string stat = FirstLine("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // State is field 3; start time is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return {};
    return field;
}

std::string BootId() {
    return FirstLine("/proc/sys/kernel/random/boot_id");
}

/// This process's PID namespace ("pid:[4026531836]"): a process id means something only in
/// the namespace it was given in (containers on one machine may share its host name).
std::string PidNamespace() {
    char link[128] = {};
    const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

/// The mark "BOOT/NAMESPACE/TICKS" of process pid as this process sees it; "" when unknown.
std::string MarkOf(std::int64_t pid) {
    const std::string boot = BootId();
    const std::string ticks = StartTicks(pid);
    if (boot.empty() || ticks.empty()) return {};
    return boot + "/" + PidNamespace() + "/" + ticks;
}

}  // namespace

ProcessIdentity CurrentProcess() {
    const auto pid = static_cast<std::int64_t>(getpid());
    return {pid, MarkOf(pid)};
}

ProcessState StateOf(const ProcessIdentity& identity) {
    if (identity.pid <= 0) return ProcessState::Running;
    // A mark of another boot: every process of that boot is gone.
    const std::string boot = BootId();
    const auto slash = identity.mark.find('/');
    const auto second = slash == std::string::npos ? slash : identity.mark.find('/', slash + 1);
    if (second == std::string::npos) return ProcessState::Running;  // no mark of ours
    if (!boot.empty() && identity.mark.substr(0, slash) != boot) return ProcessState::Ended;
    // A process of another PID namespace cannot be looked for from here.
    if (identity.mark.substr(slash + 1, second - slash - 1) != PidNamespace())
        return ProcessState::Running;
    if (kill(static_cast<pid_t>(identity.pid), 0) != 0 && errno == ESRCH)
        return ProcessState::Ended;
    // A process of that id runs; a mark that differs is another one's.
    const std::string now = MarkOf(identity.pid);
    if (!identity.mark.empty() && !now.empty() && now != identity.mark) return ProcessState::Ended;
    return ProcessState::Running;
}

}  // namespace tq
