/*
 * Parses the text of one fault option into a Fault and decides whether that fault can act on a
 * given simulated model. ParseFaultOption splits the text at '@', then the left part at '=' and
 * the right part at ':', and checks the pieces against two tables. The kind table also supplies
 * defaults, ranges and the wording of messages. The parser knows nothing of the model, so
 * InapplicableFault has to be asked afterwards with the parsed fault and the same text, which it
 * only quotes.
 */
#include "sim/fault_option.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "sim/wire.h"

namespace tq::sim {

namespace {

// One row per kind. Without takesValue the range and valueName are not used, but defaultValue
// still ends up in the fault.
struct KindInfo {
    std::string_view name;
    FaultKind kind;
    bool takesValue;
    std::int32_t defaultValue;
    std::int32_t min, max;       ///< the values allowed
    std::string_view valueName;  ///< what VALUE stands for, in messages
};

// VALUE is parsed as 64 bits and stored in 32, so this upper bound keeps the later cast exact.
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// wrong-echo is not here: it is corrupt-data on write answers (see ParseFaultOption).
constexpr KindInfo kKinds[] = {
    {"lost-answer", FaultKind::AnswerLost, false, 0, 0, 0, ""},
    {"bad-checksum", FaultKind::BadChecksum, false, 0, 0, 0, ""},
    {"wrong-address", FaultKind::WrongAddress, false, 0, 0, 0, ""},
    {"wrong-length", FaultKind::WrongLength, false, 0, 0, 0, ""},
    {"wrong-command", FaultKind::WrongCommand, true, 0, 0, 255, "a command byte or name"},
    {"wrong-status", FaultKind::WrongStatus, true, 3, 0, 255, "a status byte"},
    {"corrupt-data", FaultKind::WrongDataByte, true, 0, 0, kIntMax, "a data byte index"},
    {"refused", FaultKind::FeatureRefused, true, 1, 1, kIntMax, "a number of refusals"},
    {"stale-answer", FaultKind::StaleAnswer, true, 1, -1, kIntMax, "a number of polls, or -1"},
    {"unplug", FaultKind::Unplug, true, 0, 0, kIntMax, "milliseconds until it is back, or 0"},
    {"unplug-after", FaultKind::UnplugAfter, true, 0, 0, kIntMax,
     "milliseconds until it is back, or 0"},
    {"slow", FaultKind::Slow, true, 3500, 0, kIntMax, "a delay in milliseconds"},
    {"crash", FaultKind::Crash, false, 0, 0, 0, ""},
};

struct CommandName {
    std::string_view name;
    std::uint8_t command;
};

// Serves two places: the COMMAND before the colon, and the VALUE of wrong-command when it is a
// name.
constexpr CommandName kCommands[] = {
    {"init", CmdInit}, {"erase", CmdErase},     {"write", CmdWrite},
    {"read", CmdRead}, {"restart", CmdRestart},
};

constexpr std::string_view kGrammar = "KIND[=VALUE]@[COMMAND:]N";

std::string KindList() {
    std::string list;
    for (const auto& k : kKinds)
        list += std::string(list.empty() ? "" : ", ") + std::string(k.name);
    // Added by hand because wrong-echo has no row in the table.
    return list + ", wrong-echo";
}

std::string_view KindName(FaultKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return {};
}

// The match is exact and case-sensitive: "erase" is found, "Erase" is not.
std::optional<std::uint8_t> CommandByName(std::string_view name) {
    for (const auto& c : kCommands)
        if (c.name == name) return c.command;
    return std::nullopt;
}

/// A whole number in decimal, or in hexadecimal after "0x".
std::optional<std::int64_t> ParseNumber(std::string_view text) {
    bool negative = false;
    // The sign comes off before the prefix is looked for, so "-0x10" is read as -16.
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // std::from_chars does not accept a "0x" prefix, so it is removed here: "0x1F" becomes "1F" in
    // base 16, which is 31. A bare "0x" is too short for this branch and fails as a decimal number
    // at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed, so "12ms" is refused rather than read as 12; a number too
    // large for 64 bits fails through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

bool Fail(std::string* error, std::string_view text, const std::string& why) {
    if (error != nullptr) *error = "fault '" + std::string(text) + "': " + why;
    return false;
}

}  // namespace

// The kinds and defaults in this text are written out, not taken from kKinds, so a change to the
// table has to be repeated here.
std::string FaultOptionHelp() {
    // Lines of at most 100 columns: the parser prints a footer as it is.
    return "Faults (with --simulate; --fault may be given several times):\n"
           "  --fault KIND[=VALUE]@[COMMAND:]N hits the N-th request of COMMAND (init, erase, "
           "write,\n"
           "  read, restart) from the start of the run, or the N-th request of any command.\n"
           "  KIND: lost-answer, bad-checksum, wrong-address, wrong-length, wrong-command[=CMD],\n"
           "  wrong-status[=V, default 3], corrupt-data[=BYTE index, default 0], wrong-echo (the "
           "same\n"
           "  on a write's answer), unplug[=MS] (leaves the bus on the request; back MS later, "
           "0 never),\n"
           "  unplug-after[=MS] (the same once the request is carried out), slow[=MS, default "
           "3500],\n"
           "  crash (once the request is carried out, the program ends at once with exit status "
           "137,\n"
           "  as if killed with kill -9; the flash file holds what the chip would);\n"
           "  bootloader and onboard also\n"
           "  refused[=COUNT, default 1] and stale-answer[=POLLS, default 1, -1 forever].\n"
           "  A fault that cannot hit the device is refused: those two with ext, and with "
           "bootloader\n"
           "  and onboard a fault on the answer to a restart, which they never answer.\n"
           "  In EXT-Download the init's 40 timing reads come before the calibration read "
           "(read:41\n"
           "  is the calibration read), the calibration block's erase is erase:8 and its two "
           "writes\n"
           "  are write:1 and write:2.\n"
           "  Examples: --fault lost-answer@erase:8, --fault bad-checksum@write:1,\n"
           "  --fault unplug@erase:8, --fault wrong-echo@write:2";
}

std::string InapplicableFault(std::string_view text, const Fault& fault, SimModel model) {
    const std::string head = "fault '" + std::string(text) + "': ";
    const bool featureKind =
        fault.kind == FaultKind::FeatureRefused || fault.kind == FaultKind::StaleAnswer;
    if (model == SimModel::Burner && featureKind)
        return head + std::string(KindName(fault.kind)) +
               " acts on feature reports, which an external burner (--simulate ext) never uses";
    // The feature models leave download mode on a restart without answering it.
    const bool answerKind = fault.kind != FaultKind::FeatureRefused &&
                            fault.kind != FaultKind::Unplug &&
                            fault.kind != FaultKind::UnplugAfter && fault.kind != FaultKind::Crash;
    // Applies only when the option names restart. For the boot loader, "slow@restart:1" is refused
    // and "unplug@restart:1" passes, because unplugging needs no answer. "slow@3" passes too,
    // since its third request may be any command.
    if (model != SimModel::Burner && fault.command == CmdRestart && answerKind)
        return head + std::string(KindName(fault.kind)) +
               " acts on the answer, and the boot loader and the product never answer a restart";
    return {};
}

std::optional<Fault> ParseFaultOption(std::string_view text, std::string* error) {
    // Example: "slow=5000@write:3" splits into "slow=5000" and "write:3", giving kind slow, value
    // 5000, command write and request 3.
    const auto at = text.find('@');
    if (at == std::string_view::npos) {
        Fail(error, text, "no '@' before the request to hit (" + std::string(kGrammar) + ")");
        return std::nullopt;
    }
    const std::string_view left = text.substr(0, at);
    const std::string_view right = text.substr(at + 1);
    const auto equals = left.find('=');
    // Without '=' the position is npos, and substr then takes the whole left part as the kind.
    const std::string_view kindName = left.substr(0, equals);
    // Keeps a missing VALUE apart from an empty one: "slow" takes the default of 3500, while
    // "slow=" is refused.
    const std::optional<std::string_view> valueText =
        equals == std::string_view::npos ? std::nullopt
                                         : std::optional<std::string_view>(left.substr(equals + 1));

    // wrong-echo: a write's echo comes back with a flipped data byte.
    const bool echo = kindName == "wrong-echo";
    // For wrong-echo this finds the corrupt-data row, so it shares that kind, default and range;
    // messages still use the name as typed.
    const KindInfo* info = nullptr;
    for (const auto& k : kKinds)
        if (k.name == (echo ? std::string_view("corrupt-data") : kindName)) info = &k;
    if (info == nullptr) {
        Fail(error, text, "unknown KIND '" + std::string(kindName) + "' (" + KindList() + ")");
        return std::nullopt;
    }

    Fault fault;
    fault.kind = info->kind;
    fault.value = info->defaultValue;
    if (valueText) {
        if (!info->takesValue) {
            Fail(error, text, std::string(kindName) + " takes no VALUE");
            return std::nullopt;
        }
        std::optional<std::int64_t> value = ParseNumber(*valueText);
        // A number is tried first and a name second, so wrong-command accepts both a byte and a
        // word such as "erase".
        if (!value && info->kind == FaultKind::WrongCommand) {
            if (const auto command = CommandByName(*valueText)) value = *command;
        }
        // The range of stale-answer runs from -1 and so includes 0, which has to be shut out
        // separately. Its message gives 1 as the lower end because valueName already mentions -1.
        if (!value || *value < info->min || *value > info->max ||
            (info->kind == FaultKind::StaleAnswer && *value == 0)) {
            Fail(error, text,
                 "VALUE '" + std::string(*valueText) + "' of " + std::string(kindName) +
                     " must be " + std::string(info->valueName) + " from " +
                     std::to_string(info->kind == FaultKind::StaleAnswer ? 1 : info->min) + " to " +
                     std::to_string(info->max));
            return std::nullopt;
        }
        fault.value = static_cast<std::int32_t>(*value);
    }

    const auto colon = right.find(':');
    std::string_view countText = right;
    // Without a colon the fault keeps its initial command, which the wrong-echo check below reads
    // as none when it is 0. A colon with nothing before it, as in "@:5", is refused as an unknown
    // command.
    if (colon != std::string_view::npos) {
        const std::string_view commandName = right.substr(0, colon);
        const auto command = CommandByName(commandName);
        if (!command) {
            Fail(error, text,
                 "unknown COMMAND '" + std::string(commandName) +
                     "' (init, erase, write, read, restart)");
            return std::nullopt;
        }
        fault.command = *command;
        countText = right.substr(colon + 1);
    }
    // "wrong-echo@2" and "wrong-echo@write:2" both hit the second write; "wrong-echo@read:2" is
    // refused. Setting the command here makes the count run over writes instead of all requests.
    if (echo) {
        if (fault.command != 0 && fault.command != CmdWrite) {
            Fail(error, text, "wrong-echo hits write answers only (use corrupt-data for others)");
            return std::nullopt;
        }
        fault.command = CmdWrite;
    }
    const auto count = ParseNumber(countText);
    // Requests count from 1, so "erase:0" is refused. The upper limit of 4294967295 is what
    // atRequest's cast can hold.
    if (!count || *count < 1 || *count > std::numeric_limits<std::uint32_t>::max()) {
        Fail(error, text,
             "N '" + std::string(countText) +
                 "' must be the number of the request to hit, from 1 (the first)");
        return std::nullopt;
    }
    fault.atRequest = static_cast<std::uint32_t>(*count);
    return fault;
}

}  // namespace tq::sim
