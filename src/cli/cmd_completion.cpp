// completion bash|zsh|fish: prints the shell's completion script for this program, made from
// the parser's own table of commands and options, so that it offers what this build accepts.
//
// How a value completes comes from what the parser knows of it: the words of a check that
// shows them as {a,b,c} (CLI::IsMember, --simulate's check), file names for a string (the type
// the help shows as TEXT) or an option marked with MarkFileValue(), nothing for the others
// (INT, ID, SECONDS...).  An option whose value may be left out (--wait[=SECONDS]) takes the
// next word as its value only when that is a file name or one of its words, as the parser
// would take it; otherwise its value completes after --name= only.  The program's commands
// have no commands of their own, so the scripts know two levels: the program and a command.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tq::cli {
namespace {

constexpr const char* kProgram = "tq26b41-flash-cli";

enum class Value {
    None,     ///< a flag
    Choices,  ///< one of the check's words
    File,     ///< a file name
    Other,    ///< a number, an ID...: nothing to offer
};

/// An option or a positional argument.
struct Argument {
    std::vector<std::string> names;  ///< "-y", "--yes"; empty for a positional argument
    std::string label;               ///< what the help calls its value: FILE, TEXT, SECONDS...
    std::string help;
    Value value = Value::None;
    bool optional = false;    ///< its value may be left out
    bool repeatable = false;  ///< it may be given several times
    bool required = false;
    std::vector<std::string> choices;
};

struct Command {
    std::string name;  ///< empty for the program itself
    std::string help;
    std::vector<Argument> options;
    std::vector<Argument> positionals;
};

// The words of the first {a,b,c} in a type name as the help shows it.
std::vector<std::string> ChoicesIn(const std::string& typeName) {
    std::vector<std::string> words;
    const std::size_t open = typeName.find('{');
    const std::size_t close = typeName.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return words;
    std::string word;
    for (const char c : typeName.substr(open + 1, close - open - 1)) {
        if (c == ',') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    return words;
}

bool HasFileMark(CLI::Option& option) {
    try {
        option.get_validator(kFileValueCheck);
        return true;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

Argument Describe(CLI::Option& option) {
    Argument a;
    for (const std::string& s : option.get_snames()) a.names.push_back("-" + s);
    for (const std::string& l : option.get_lnames()) a.names.push_back("--" + l);
    a.help = option.get_description();
    a.required = option.get_required();
    a.repeatable = option.get_expected_max() > 1;
    if (option.get_items_expected_max() == 0) return a;
    a.optional = option.get_expected_min() == 0;
    // The type name goes on with each check's description after a colon (TEXT:{ok,fail},
    // INT:INT in [1 - 64]); a type name of the option's own may hold colons itself.
    const std::string shown = option.get_type_name();
    const std::size_t colon = shown.find(':');
    a.label = colon < shown.find('[') ? shown.substr(0, colon) : shown;
    if (!option.nonpositional()) a.label = option.get_name();
    a.choices = ChoicesIn(shown);
    if (!a.choices.empty()) {
        a.value = Value::Choices;
    } else if (shown.rfind("TEXT", 0) == 0 || HasFileMark(option)) {
        a.value = Value::File;
    } else {
        a.value = Value::Other;
    }
    return a;
}

void AddArguments(CLI::App& app, Command& command) {
    for (CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) continue;  // hidden from the help, and here
        Argument a = Describe(*option);
        (option->nonpositional() ? command.options : command.positionals).push_back(a);
    }
    // The options of an option group are the command's.
    for (CLI::App* group : app.get_subcommands([](CLI::App* s) { return s->get_name().empty(); }))
        AddArguments(*group, command);
}

Command Describe(CLI::App& app, std::string name) {
    Command command{std::move(name), app.get_description(), {}, {}};
    AddArguments(app, command);
    return command;
}

struct Program {
    Command root;
    std::vector<Command> commands;
};

Program DescribeProgram(CLI::App& app) {
    Program program{Describe(app, ""), {}};
    for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return !s->get_name().empty(); }))
        if (!sub->get_group().empty()) program.commands.push_back(Describe(*sub, sub->get_name()));
    return program;
}

std::string Joined(const std::vector<std::string>& words, const char* between = " ") {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// Text in single quotes for sh and zsh.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> CommandNames(const Program& program) {
    std::vector<std::string> names;
    for (const Command& c : program.commands) names.push_back(c.name);
    return names;
}

std::vector<std::string> OptionNames(const Command& command) {
    std::vector<std::string> names;
    for (const Argument& o : command.options)
        names.insert(names.end(), o.names.begin(), o.names.end());
    return names;
}

// ---- bash

// The case of one command: which value a --name VALUE or --name=VALUE completes, else its
// option names (after a -) or its positional arguments.
void BashCommand(std::string& out, const Command& command, const std::vector<std::string>& words) {
    out += "    " + (command.name.empty() ? std::string("''") : command.name) + ")\n";
    std::string cases;
    for (const Argument& o : command.options) {
        if (o.value == Value::None) continue;
        std::string does;
        if (o.value == Value::Choices) does = "words=" + Quoted(Joined(o.choices)) + " ";
        if (o.value == Value::File) does = "files=1 ";
        // A value that may be left out is the next word only where that word can be one.
        if (o.optional && o.value == Value::Other) {
            does = "[[ $attached ]] && value=1 ";
        } else if (o.optional) {
            does = "[[ $attached ]] && value=1; " + does;
        } else {
            does = "value=1 " + does;
        }
        does.pop_back();
        cases += "        " + Joined(o.names, " | ") + ") " + does + " ;;\n";
    }
    if (!cases.empty()) out += "        case $option in\n" + cases + "        esac\n";
    std::vector<std::string> positional = words;
    bool files = false;
    for (const Argument& p : command.positionals) {
        positional.insert(positional.end(), p.choices.begin(), p.choices.end());
        files = files || p.value == Value::File;
    }
    const std::string options = Quoted(Joined(OptionNames(command)));
    if (positional.empty() && !files) {
        out += "        [[ $value ]] || words=" + options + "\n        ;;\n";
        return;
    }
    std::string other;
    if (!positional.empty()) other += "words+=" + Quoted(" " + Joined(positional)) + " ";
    if (files) other += "files=1 ";
    other.pop_back();
    out +=
        "        if [[ ! $value && $cur == -* ]]; then\n"
        "            words=" +
        options +
        "\n"
        "        elif [[ ! $value ]]; then\n"
        "            " +
        other +
        "\n"
        "        fi\n"
        "        ;;\n";
}

std::string BashScript(const Program& program) {
    const std::string names = Joined(CommandNames(program), " | ");
    std::string out =
        "# bash completion for tq26b41-flash-cli, made by `tq26b41-flash-cli completion bash`\n"
        "# from the program's own commands and options.\n"
        "\n"
        "_tq26b41_flash_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    local command= option=${COMP_WORDS[COMP_CWORD - 1]} attached= prefix= value= files=\n"
        "    local words= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        " +
        names +
        ")\n"
        "            command=${COMP_WORDS[i]}\n"
        "            break\n"
        "            ;;\n"
        "        esac\n"
        "    done\n"
        "    # --name=VALUE: bash makes the = a word of its own, unless COMP_WORDBREAKS lacks it.\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur= attached=1\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
        "        option=${COMP_WORDS[COMP_CWORD - 2]} attached=1\n"
        "    elif [[ $cur == --*=* ]]; then\n"
        "        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=} attached=1\n"
        "    else\n"
        "        option=$prev\n"
        "    fi\n"
        "    case $command in\n";
    for (const Command& c : program.commands) BashCommand(out, c, {});
    BashCommand(out, program.root, CommandNames(program));
    out +=
        "    esac\n"
        "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "    if [[ $files ]]; then\n"
        "        compopt -o filenames 2>/dev/null\n"
        "        mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "    fi\n"
        "    [[ -z $prefix ]] || COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
        "}\n"
        "complete -F _tq26b41_flash_cli tq26b41-flash-cli\n";
    return out;
}

// ---- zsh

// Text in an _arguments entry's [explanation] or :message:.
std::string ZshEscaped(const std::string& text, const char* special) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || std::string(special).find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string ZshValue(const Argument& a) {
    if (a.value == Value::None) return "";
    std::string action = " ";
    if (a.value == Value::Choices) action = "(" + Joined(a.choices) + ")";
    if (a.value == Value::File) action = "_files";
    return std::string(a.optional ? "::" : ":") + ZshEscaped(a.label, ":") + ":" + action;
}

std::string ZshOption(const Argument& o) {
    // Where the value may stand: -o VALUE or -oVALUE; --name VALUE or --name=VALUE, or
    // only --name=VALUE when it may be left out and the next word cannot be it.
    std::vector<std::string> names;
    for (const std::string& n : o.names) {
        std::string suffix;
        if (o.value != Value::None)
            suffix = n.rfind("--", 0) != 0                   ? "+"
                     : o.optional && o.value == Value::Other ? "=-"
                                                             : "=";
        names.push_back(n + suffix);
    }
    const std::string rest = "[" + ZshEscaped(o.help, "[]") + "]" + ZshValue(o);
    std::string exclusion = o.repeatable ? "'*'" : "";
    if (names.size() == 1) return Quoted((o.repeatable ? "*" : "") + names[0] + rest);
    if (!o.repeatable) exclusion = Quoted("(" + Joined(o.names) + ")");
    return exclusion + "{" + Joined(names, ",") + "}" + Quoted(rest);
}

void ZshArguments(std::string& out, const Command& command, const std::string& indent) {
    for (const Argument& o : command.options) out += " \\\n" + indent + ZshOption(o);
    for (const Argument& p : command.positionals)
        out += " \\\n" + indent + Quoted((p.repeatable ? "*" : "") + ZshValue(p));
}

std::string ZshScript(const Program& program) {
    std::string out =
        "#compdef tq26b41-flash-cli\n"
        "# zsh completion for tq26b41-flash-cli, made by `tq26b41-flash-cli completion zsh`\n"
        "# from the program's own commands and options.\n"
        "\n"
        "_tq26b41-flash-cli() {\n"
        "    local curcontext=$curcontext state line ret=1\n"
        "    _arguments -C";
    ZshArguments(out, program.root, "        ");
    out +=
        " \\\n"
        "        '1: :->command' \\\n"
        "        '*:: :->argument' && ret=0\n"
        "    case $state in\n"
        "    command)\n"
        "        local -a commands=(\n";
    for (const Command& c : program.commands)
        out += "            " + Quoted(ZshEscaped(c.name, ":") + ":" + c.help) + "\n";
    out +=
        "        )\n"
        "        _describe -t commands command commands && ret=0\n"
        "        ;;\n"
        "    argument)\n"
        "        curcontext=${curcontext%:*:*}:tq26b41-flash-cli-$words[1]:\n"
        "        case $words[1] in\n";
    for (const Command& c : program.commands) {
        out += "        " + c.name + ")\n            _arguments";
        ZshArguments(out, c, "                ");
        out += " && ret=0\n            ;;\n";
    }
    out +=
        "        esac\n"
        "        ;;\n"
        "    esac\n"
        "    return ret\n"
        "}\n"
        "\n"
        "if [[ $funcstack[1] == _tq26b41-flash-cli ]]; then\n"
        "    _tq26b41-flash-cli \"$@\"\n"
        "else\n"
        "    compdef _tq26b41-flash-cli tq26b41-flash-cli\n"
        "fi\n";
    return out;
}

// ---- fish

std::string FishQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string FishLine(const std::string& condition, const std::string& what,
                     const std::string& help) {
    // The condition is in double quotes: $commands is the list of the commands.
    std::string line = std::string("complete -c ") + kProgram + " -n \"" + condition + "\"";
    if (!what.empty()) line += " " + what;
    if (!help.empty()) line += " -d " + FishQuoted(help);
    return line + "\n";
}

void FishCommand(std::string& out, const Command& command, const std::string& condition) {
    for (const Argument& o : command.options) {
        std::string what;
        for (const std::string& n : o.names)
            what += (n.rfind("--", 0) == 0 ? "-l " + n.substr(2) : "-s " + n.substr(1)) + " ";
        // fish has no values that may be left out: such an option completes as a flag.
        if (o.value == Value::Choices && !o.optional)
            what += "-x -a " + FishQuoted(Joined(o.choices));
        if (o.value == Value::File && !o.optional) what += "-r -F";
        if (o.value == Value::Other && !o.optional) what += "-x";
        if (what.back() == ' ') what.pop_back();
        out += FishLine(condition, what, o.help);
    }
    for (const Argument& p : command.positionals) {
        if (p.value == Value::Choices)
            out += FishLine(condition, "-a " + FishQuoted(Joined(p.choices)), p.help);
        // A word that begins with - is an option, or --name=VALUE of one that has no -r.
        if (p.value == Value::File)
            out += FishLine(condition + "; and not string match -q -- '-*' (commandline -ct)", "-F",
                            "");
    }
}

std::string FishScript(const Program& program) {
    const std::string names = Joined(CommandNames(program));
    std::string out =
        "# fish completion for tq26b41-flash-cli, made by `tq26b41-flash-cli completion fish`\n"
        "# from the program's own commands and options.\n"
        "\n"
        "complete -c tq26b41-flash-cli -f\n"
        "set -l commands " +
        names + "\n";
    const std::string none = "not __fish_seen_subcommand_from $commands";
    FishCommand(out, program.root, none);
    for (const Command& c : program.commands) out += FishLine(none, "-a " + c.name, c.help);
    for (const Command& c : program.commands) {
        out += "\n";
        FishCommand(out, c, "__fish_seen_subcommand_from " + c.name);
    }
    return out;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto shell = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "completion", "Print the completion script of bash, zsh or fish for this program");
    cmd->add_option("SHELL", *shell, "The shell")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    // The whole program's commands, as they are once every command has registered.
    CLI::App* program = &app;
    cmd->callback([&run, program, shell] {
        run = [program, shell] {
            const Program described = DescribeProgram(*program);
            const std::string script = *shell == "bash"  ? BashScript(described)
                                       : *shell == "zsh" ? ZshScript(described)
                                                         : FishScript(described);
            std::fwrite(script.data(), 1, script.size(), stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        };
    });
});

}  // namespace
}  // namespace tq::cli
