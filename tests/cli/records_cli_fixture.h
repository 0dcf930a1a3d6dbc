#pragma once
// The production-record tests of tq26b41-flash-cli: the program run in a folder of the test's
// own, with its data, settings and state (the outbox) there, and the records it left read
// back.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_folder_test.h"
#include "records/record_store.h"

namespace tq::test {

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RecordsCli : public CliFolderTest {
  protected:
    struct Result {
        int status = -1;
        std::string out, err;
    };

    /// Runs the program with args (each quoted), the settings and data folders in the test's
    /// folder, standard input from /dev/null.
    Result Run(const std::string& args) const {
        const std::string command = Environment() + " '" + program_ + "' " + args +
                                    " < /dev/null > '" + Path("out") + "' 2> '" + Path("err") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(Path("out")), Read(Path("err"))};
    }
    /// env with the settings, data and state folders of the test's folder.
    std::string Environment() const {
        return "env XDG_DATA_HOME='" + Path("data") + "' XDG_CONFIG_HOME='" + Path("config") +
               "' XDG_STATE_HOME='" + Path("state") + "'";
    }
    /// Starts the program with args in the background, in the folders Run gives it, its
    /// output in NAME.out and NAME.err; the process id is the program's own.
    pid_t Start(const std::string& name, const std::string& args) const {
        const std::string command = "exec " + Environment() + " '" + program_ + "' " + args +
                                    " < /dev/null > '" + Path(name + ".out") + "' 2> '" +
                                    Path(name + ".err") + "'";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        return pid;
    }
    /// Waits for it: its exit status, or minus the signal that ended it.
    static int Wait(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<records::RunRecord> Records(const std::string& location) const {
        std::string error;
        auto store = records::OpenRecordStore(location, &error);
        EXPECT_NE(store, nullptr) << error;
        if (!store) return {};
        auto runs = store->query({}, 0, &error);
        EXPECT_TRUE(runs) << error;
        return runs.value_or(std::vector<records::RunRecord>{});
    }
};

}  // namespace tq::test
