// The shell completions the build makes with `tq26b41-flash-cli completion SHELL`: each shell
// that is installed checks its file's syntax, loads it as it would from its completions
// folder, and completes the same command lines in a folder of known files.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/shell_run.h"
#include "support/temp_file.h"

// Where the build leaves them (none in a build for another machine).
#ifndef TQ_COMPLETIONS_DIR
#define TQ_COMPLETIONS_DIR ""
#endif

namespace {

struct Case {
    const char* line;   // after "tq26b41-flash-cli "
    const char* words;  // what it offers, sorted
};

// The folder holds fw.hex, flash.bin and the folder sub.
const Case kCases[] = {
    {"downl", "download"},
    {"-", "--help --version -h"},
    {"download --ver", "--verbose --verify --verify-only"},
    {"info -", "--help --mode -h"},
    // The words of a check the parser knows.
    {"download --simulate ", "bootloader ext onboard"},
    {"download --mode=b", "bootloader"},
    {"history --result ", "fail ok"},
    {"list --simulate o", "onboard"},
    {"completion ", "bash fish zsh"},
    {"job c", "check"},
    // File names for a file, nothing for a number.
    {"download f", "flash.bin fw.hex"},
    {"job check f", "flash.bin fw.hex"},
    {"read -o ", "flash.bin fw.hex sub"},
    {"info --mode ext s", "sub"},
    {"download --count ", ""},
    // A value that may be left out: the next word is one only where it can be (BACKUP); the
    // seconds of --wait go after its =.
    {"download --restore-calibration f", "flash.bin fw.hex"},
    {"download --wait f", "flash.bin fw.hex"},
    {"download --wait=", ""},
};

// Each script completes the lines of the file $2 with the completion file $1 loaded, and
// prints for each "CASE line" and then what was offered.
const std::map<std::string, std::string> kCompleters = {
    {"bash",
     R"(source "$1" || exit 1
registered=$(complete -p tq26b41-flash-cli) || exit 1
function=${registered##*-F } function=${function%% *}
while IFS= read -r line; do
    echo "CASE $line"
    # As bash splits the line: the = of --name=VALUE is a word of its own.
    split=${line//=/ = }
    read -ra COMP_WORDS <<<"$split"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    "$function" tq26b41-flash-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
done <"$2"
)"},
    // In a terminal of its own, with compadd reporting what the completion offers.
    {"zsh",
     R"(zmodload zsh/zpty || exit 1
hits=$PWD/../hits
zpty z zsh -f -i
zpty -w z "PS1='' fpath=(${1:h} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { local -a h; builtin compadd -O h \"\$@\"; print -rl -- \$h >>${(q)hits}; builtin compadd \"\$@\" }"
zpty -w z 'print -r -- RE""ADY'
zpty -r z out '*READY*'
for line in "${(@f)$(<$2)}"; do
    zpty -w z "print -r -- ${(q)${:-CASE $line}} >>${(q)hits}"
    zpty -w -n z "$line"$'\t\C-u'
    zpty -w z 'print -r -- DO""NE'
    zpty -r z out '*DONE*'
done
zpty -d z
cat $hits
)"},
    {"fish",
     R"(source $argv[1]; or exit 1
while read -l line
    echo "CASE $line"
    complete -C "$line" | string replace -r '\t.*' ''
end <$argv[2]
true
)"},
};

const std::map<std::string, std::string> kFiles = {
    {"bash", "tq26b41-flash-cli"},
    {"zsh", "_tq26b41-flash-cli"},
    {"fish", "tq26b41-flash-cli.fish"},
};

// What was offered for each line: fish offers --name=VALUE whole, and a folder with its /.
std::map<std::string, std::set<std::string>> Offers(const std::string& out) {
    std::map<std::string, std::set<std::string>> offers;
    std::set<std::string>* current = nullptr;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CASE ", 0) == 0) {
            current = &offers[line.substr(5)];
            continue;
        }
        std::istringstream words(line);
        for (std::string word; current != nullptr && words >> word;) {
            if (word.rfind("--", 0) == 0 && word.find('=') != std::string::npos)
                word = word.substr(word.find('=') + 1);
            if (word.size() > 1 && word.back() == '/') word.pop_back();
            current->insert(word);
        }
    }
    return offers;
}

std::string Joined(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

class CliCompletion : public ::testing::TestWithParam<std::string> {};

TEST_P(CliCompletion, TheShellCompletesCommandsOptionsAndValues) {
    const std::string shell = GetParam();
    if (tq::test::RunShell("command -v " + shell + " >/dev/null").status != 0)
        GTEST_SKIP() << shell << " is not installed";
    const std::string file = std::string(TQ_COMPLETIONS_DIR) + "/" + kFiles.at(shell);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not built";

    const tq::test::ShellRun syntax = tq::test::RunShell(shell + " -n '" + file + "' 2>&1");
    ASSERT_EQ(syntax.status, 0) << syntax.out;

    const tq::test::TempFolder folder;
    const std::filesystem::path here = folder.path() / "here";
    std::filesystem::create_directories(here / "sub");
    folder.write("here/fw.hex", "");
    folder.write("here/flash.bin", "");
    std::string lines;
    for (const Case& c : kCases) lines += std::string("tq26b41-flash-cli ") + c.line + "\n";
    folder.write("lines", lines);
    folder.write("complete", kCompleters.at(shell));
    // Each shell without its start-up files; the command need not be on the PATH.
    const std::string options = shell == "fish"  ? " --no-config"
                                : shell == "zsh" ? " -f"
                                                 : " --norc";
    const tq::test::ShellRun run =
        tq::test::RunShell("cd '" + here.string() + "' && timeout 60 " + shell + options +
                           " ../complete '" + file + "' ../lines 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;

    const auto offers = Offers(run.out);
    for (const Case& c : kCases) {
        const auto it = offers.find(std::string("tq26b41-flash-cli ") + c.line);
        ASSERT_NE(it, offers.end()) << shell << ": no answer for '" << c.line << "'\n" << run.out;
        std::set<std::string> words = it->second;
        // For --name=VALUE zsh also offers --name itself, which leaves the line as it is.
        const std::string last = std::string(c.line).substr(std::string(c.line).rfind(' ') + 1);
        if (last.rfind("--", 0) == 0) words.erase(last.substr(0, last.find('=')));
        EXPECT_EQ(Joined(words), c.words) << shell << ": '" << c.line << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(EachShell, CliCompletion, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return info.param; });

}  // namespace
