// job check JOB: reads a production job file and its firmware, and says what the job does or
// every problem it has (the job's own, "FILE:LINE: text", and then the firmware's and the
// serial field's).  Exit status 0 when the job is fit to run, 2 when it is wrong, 4 when the
// job or its firmware cannot be read (or the job is no TOML at all).

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/job_file.h"
#include "cli/command.h"
#include "platform/arguments.h"

namespace tq::cli {
namespace {

struct JobOptions {
    std::string action;
    std::string file;
};

void PrintProblems(const std::vector<std::string>& problems) {
    for (const std::string& line : problems) std::fprintf(stderr, "%s\n", line.c_str());
}

int RunJobCheck(const std::string& file) {
    std::vector<std::string> problems;
    bool unreadable = false;
    const auto job = app::LoadJob(PathOfUtf8(file), &problems, &unreadable);
    if (!job) {
        PrintProblems(problems);
        return unreadable ? kExitFile : kExitUsage;
    }
    bool firmwareUnreadable = false;
    problems = app::CheckJob(*job, nullptr, &firmwareUnreadable);
    if (!problems.empty()) {
        PrintProblems(problems);
        return firmwareUnreadable ? kExitFile : kExitUsage;
    }
    const std::string text = app::DescribeJob(*job) + "Job OK.\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<JobOptions>();
    CLI::App* cmd = app.add_subcommand("job", "Work with a production job file (TOML)");
    cmd->add_option("ACTION", options->action,
                    "check: read the job and its firmware and say what the job does")
        ->required()
        ->check(CLI::IsMember({"check"}));
    MarkFileValue(cmd->add_option("JOB", options->file, "The job file")->required());
    cmd->callback([options, &run] { run = [options] { return RunJobCheck(options->file); }; });
});

}  // namespace
}  // namespace tq::cli
