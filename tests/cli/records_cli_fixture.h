#pragma once
// The production-record tests of tq26b41-flash-cli: the program run in a folder of the test's
// own, with its data, settings and state (the outbox) there, and the records it left read
// back.

#include <gtest/gtest.h>
#include <sys/wait.h>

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
        const std::string command = "env XDG_DATA_HOME='" + Path("data") + "' XDG_CONFIG_HOME='" +
                                    Path("config") + "' XDG_STATE_HOME='" + Path("state") + "' '" +
                                    program_ + "' " + args + " < /dev/null > '" + Path("out") +
                                    "' 2> '" + Path("err") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(Path("out")), Read(Path("err"))};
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
