// Whether the process that took a number still runs: this one does; one that ended, one of
// another boot and another process under the same id do not; one that cannot be told is
// taken as running.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/process.h"

namespace tq {
namespace {

TEST(ProcessState, ThisProcessRunsAndAnEndedOneDoesNot) {
    const ProcessIdentity self = CurrentProcess();
    ASSERT_GT(self.pid, 0);
    ASSERT_FALSE(self.mark.empty());
    EXPECT_EQ(StateOf(self), ProcessState::Running);
    // Nothing to go by: never taken for gone.
    EXPECT_EQ(StateOf({self.pid, ""}), ProcessState::Running);
    EXPECT_EQ(StateOf({0, self.mark}), ProcessState::Running);
#ifndef _WIN32
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(StateOf({child, self.mark}), ProcessState::Ended);
    // Another boot's process, and another process that got this id later.
    const auto slash = self.mark.find('/');
    EXPECT_EQ(StateOf({self.pid, "another-boot" + self.mark.substr(slash)}), ProcessState::Ended);
    EXPECT_EQ(StateOf({self.pid, self.mark + "0"}), ProcessState::Ended);
    // A process of another PID namespace (a container) cannot be told from here.
    const auto second = self.mark.find('/', slash + 1);
    EXPECT_EQ(StateOf({child, self.mark.substr(0, slash) + "/pid:[1]" + self.mark.substr(second)}),
              ProcessState::Running);
#endif
}

}  // namespace
}  // namespace tq
