// job check JOB: reads a production job file and its firmware, and says what the job does or
// every problem it has (the job's own, "FILE:LINE: text", and then the firmware's and the
// serial field's).  Exit status 0 when the job is fit to run, 2 when it is wrong, 4 when the
// job or its firmware cannot be read (or the job is no TOML at all).
//
// job register JOB [--records STORE]: registers the job's counter in the store on purpose, once
// for the line; download --job numbers only in a store where its job was registered.  Exit
// status 0 when it is registered (now or already), 2 when the job is wrong or refused (no
// serial numbers, other contents under its name, another job that numbers the same boards),
// 4 when the job, its firmware or the store cannot be read.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/job_file.h"
#include "cli/command.h"
#include "cli/record_filter_options.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/record_store.h"
#include "session/job_serials.h"
#include "session/production_record.h"

namespace tq::cli {
namespace {

struct JobOptions {
    std::string action;
    std::string file;
    std::optional<std::string> records;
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

int RunJobRegister(const JobOptions& options) {
    auto refuse = [](int code, const std::string& text) {
        std::fprintf(stderr, "%s\n", ShownText(text, TextLines::Many).c_str());
        return code;
    };
    if (!records::StoreBuiltIn())
        return refuse(kExitUsage, "job register: " + std::string(records::kNotInThisBuild));
    std::string warning;
    const RecordTarget target = ChooseRecordTarget(options.records, false, "", &warning);
    if (!warning.empty())
        std::fprintf(stderr, "Record settings ignored: %s\n", ShownText(warning).c_str());
    if (!target.refusal.empty()) return refuse(kExitUsage, target.refusal);
    JobProblem problem;
    const auto job = LoadJobToRegister(options.file, &problem);
    const auto done = job ? RegisterJob(*job, target, &problem) : std::nullopt;
    if (!done)
        return refuse(problem.kind == JobProblem::Kind::Job ? kExitUsage : kExitFile, problem.text);
    const std::string text = ShownText(done->text) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int RunJob(const JobOptions& options) {
    if (options.action == "register") return RunJobRegister(options);
    if (options.records) {
        std::fprintf(stderr, "job check takes no --records: only job register uses a store\n");
        return kExitUsage;
    }
    return RunJobCheck(options.file);
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<JobOptions>();
    CLI::App* cmd = app.add_subcommand("job", "Work with a production job file (TOML)");
    cmd->add_option("ACTION", options->action,
                    "check: read the job and its firmware and say what the job does; register: "
                    "register the job's serial number counter in the records store, once for "
                    "the line")
        ->required()
        ->check(CLI::IsMember({"check", "register"}));
    MarkFileValue(cmd->add_option("JOB", options->file, "The job file")->required());
    AddRecordsOption(cmd, options->records);
    cmd->callback([options, &run] { run = [options] { return RunJob(*options); }; });
});

}  // namespace
}  // namespace tq::cli
