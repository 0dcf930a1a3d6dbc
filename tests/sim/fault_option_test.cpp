// The --fault option's text: what each good one arms, and the part each bad one gets wrong.

#include "sim/fault_option.h"

#include <gtest/gtest.h>

#include "link/packets.h"

namespace tq::sim {
namespace {

// The texts have the form KIND[=VALUE]@[COMMAND:]N. For example, "wrong-command=0x84@read:41"
// gives the kind WrongCommand, the value 0x84, the command CmdRead and the request number 41.
TEST(FaultOption, GoodTextsArmTheirFault) {
    struct Case {
        const char* text;
        FaultKind kind;
        // 0 when the text names no command: N then counts requests of any command. wrong-echo is
        // the exception, as it is tied to writes and yields CmdWrite even for "wrong-echo=5@2".
        std::uint8_t command;
        std::uint32_t atRequest;
        // Without =VALUE each kind has its own default: 3 for wrong-status, 1 for refused and
        // stale-answer, 3500 for slow, and 0 for the others listed without one.
        std::int32_t value;
    };
    // corrupt-data and wrong-echo arm the same kind, WrongDataByte; they differ in the command,
    // which corrupt-data takes from the text.
    const Case cases[] = {
        {"lost-answer@erase:8", FaultKind::AnswerLost, CmdErase, 8, 0},
        {"bad-checksum@write:1", FaultKind::BadChecksum, CmdWrite, 1, 0},
        {"wrong-address@12", FaultKind::WrongAddress, 0, 12, 0},
        {"wrong-length@init:1", FaultKind::WrongLength, CmdInit, 1, 0},
        {"wrong-command@write:3", FaultKind::WrongCommand, CmdWrite, 3, 0},
        {"wrong-command=0x84@read:41", FaultKind::WrongCommand, CmdRead, 41, 0x84},
        {"wrong-command=erase@write:1", FaultKind::WrongCommand, CmdWrite, 1, CmdErase},
        {"wrong-status@write:2", FaultKind::WrongStatus, CmdWrite, 2, 3},
        {"wrong-status=2@init:1", FaultKind::WrongStatus, CmdInit, 1, 2},
        {"corrupt-data@read:41", FaultKind::WrongDataByte, CmdRead, 41, 0},
        {"corrupt-data=11@read:41", FaultKind::WrongDataByte, CmdRead, 41, 11},
        {"wrong-echo@write:2", FaultKind::WrongDataByte, CmdWrite, 2, 0},
        {"wrong-echo=5@2", FaultKind::WrongDataByte, CmdWrite, 2, 5},  // writes are counted
        {"refused@1", FaultKind::FeatureRefused, 0, 1, 1},
        {"refused=4@write:2", FaultKind::FeatureRefused, CmdWrite, 2, 4},
        {"stale-answer@read:1", FaultKind::StaleAnswer, CmdRead, 1, 1},
        {"stale-answer=-1@restart:1", FaultKind::StaleAnswer, CmdRestart, 1, -1},
        {"unplug@erase:8", FaultKind::Unplug, CmdErase, 8, 0},
        {"unplug-after=500@erase:8", FaultKind::UnplugAfter, CmdErase, 8, 500},
        {"slow@write:1", FaultKind::Slow, CmdWrite, 1, 3500},
        {"slow=120@7", FaultKind::Slow, 0, 7, 120},
        {"crash@erase:8", FaultKind::Crash, CmdErase, 8, 0},
        {"crash@3", FaultKind::Crash, 0, 3, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto fault = ParseFaultOption(c.text, &error);
        // Stops the test at the first text that does not parse, since the checks below dereference
        // the result.
        ASSERT_TRUE(fault) << c.text << ": " << error;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(fault->command, c.command) << c.text;
        EXPECT_EQ(fault->atRequest, c.atRequest) << c.text;
        EXPECT_EQ(fault->value, c.value) << c.text;
        EXPECT_EQ(fault->times, 1U) << c.text << ": one request is hit";
        // No text here asks for a chance, so the field must stay 0.
        EXPECT_EQ(fault->chancePercent, 0) << c.text;
    }
}

TEST(FaultOption, BadTextsNameWhatIsWrong) {
    struct Case {
        const char* text;
        // A fragment and not the whole message, so the wording around it may change without
        // breaking the test.
        const char* names;  // in the message
    };
    // The cases go through the text part by part. A missing '@' is reported before the kind is
    // looked at. A colon with nothing before it is an unknown COMMAND, while no colon at all means
    // any command, so "8x" is judged as N. Limits are probed from just outside: 256 does not fit a
    // status byte, 0 is no request number, and 99999999999 is beyond the 32 bits of atRequest.
    const Case cases[] = {
        {"lost-answer", "no '@'"},
        {"lost-answer:erase:8", "no '@'"},
        {"", "no '@'"},
        {"lose-answer@erase:8", "unknown KIND 'lose-answer'"},
        {"@1", "unknown KIND ''"},
        {"lost-answer=1@erase:8", "lost-answer takes no VALUE"},
        {"unplug=-2@1", "VALUE '-2' of unplug"},
        {"slow=fast@1", "VALUE 'fast' of slow"},
        {"slow=-5@1", "VALUE '-5' of slow"},
        {"wrong-status=256@1", "VALUE '256' of wrong-status"},
        {"wrong-command=verify@1", "VALUE 'verify' of wrong-command"},
        {"stale-answer=0@1", "VALUE '0' of stale-answer"},
        {"refused=0@1", "VALUE '0' of refused"},
        {"corrupt-data=@1", "VALUE '' of corrupt-data"},
        {"lost-answer@verify:1", "unknown COMMAND 'verify'"},
        {"lost-answer@:1", "unknown COMMAND ''"},
        {"lost-answer@erase:0", "N '0'"},
        {"lost-answer@erase:", "N ''"},
        {"lost-answer@erase:-1", "N '-1'"},
        {"lost-answer@8x", "N '8x'"},
        {"lost-answer@99999999999", "N '99999999999'"},
        {"wrong-echo@read:2", "write answers only"},
        {"crash=137@erase:8", "crash takes no VALUE"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseFaultOption(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.names), std::string::npos) << c.text << " -> " << error;
        // rfind with position 0 matches only at the very start, so this is a prefix test: the
        // message for "lost-answer@8x" must begin with "fault 'lost-answer@8x': " and then give
        // the reason.
        EXPECT_EQ(error.rfind("fault '" + std::string(c.text) + "': ", 0), 0U) << error;
    }
    EXPECT_FALSE(ParseFaultOption("slow", nullptr)) << "no place for the reason is fine";
}

// What can never hit the device of a mode is refused; a count the run may not reach is not.
TEST(FaultOption, KindsThatCannotHitTheModelAreRefused) {
    // Parsing knows nothing of the model, so this is a second step: every text here must parse,
    // and InapplicableFault then judges the result against one model.
    struct Case {
        const char* text;
        SimModel model;
        const char* names;  ///< in the reason; nullptr: the fault is allowed
    };
    // For a restart, the feature models refuse the kinds that change, delay or drop an answer,
    // because there is none. They accept refused, unplug, unplug-after and crash, which need no
    // answer to act. With no command named, even lost-answer is allowed, since request N may be
    // something other than a restart.
    const Case cases[] = {
        {"refused@1", SimModel::Burner, "refused acts on feature reports"},
        {"refused=3@write:2", SimModel::Burner, "an external burner (--simulate ext)"},
        {"stale-answer@read:1", SimModel::Burner, "stale-answer acts on feature reports"},
        {"refused@1", SimModel::BootLoader, nullptr},
        {"stale-answer=-1@read:1", SimModel::OnBoard, nullptr},
        // The feature models never answer a restart.
        {"stale-answer=-1@restart:1", SimModel::BootLoader, "never answer a restart"},
        {"lost-answer@restart:1", SimModel::OnBoard, "lost-answer acts on the answer"},
        {"slow@restart:1", SimModel::BootLoader, "slow acts on the answer"},
        {"wrong-status@restart:1", SimModel::OnBoard, "never answer a restart"},
        {"corrupt-data@restart:1", SimModel::BootLoader, "never answer a restart"},
        {"refused@restart:1", SimModel::OnBoard, nullptr},
        {"unplug@restart:1", SimModel::OnBoard, nullptr},
        {"unplug-after=100@restart:1", SimModel::BootLoader, nullptr},
        {"crash@restart:1", SimModel::OnBoard, nullptr},
        {"lost-answer@1", SimModel::OnBoard, nullptr},  // any command: it may not be a restart
        // The burner answers a restart; one a mode never sends is simply never reached.
        {"lost-answer@restart:1", SimModel::Burner, nullptr},
        {"crash@erase:8", SimModel::Burner, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The reason is not asked for: a text that fails to parse here is a mistake in the table,
        // and SCOPED_TRACE already names it.
        const auto fault = ParseFaultOption(c.text, nullptr);
        ASSERT_TRUE(fault);
        const std::string why = InapplicableFault(c.text, *fault, c.model);
        // An empty string means the fault may be armed. The prefix check below applies to refusals
        // only, hence the continue.
        if (c.names == nullptr) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
        // A refusal opens with the same quoted text as a parse error, so both kinds read alike to
        // the user.
        EXPECT_EQ(why.rfind("fault '" + std::string(c.text) + "': ", 0), 0U) << why;
    }
}

TEST(FaultOption, TheHelpNamesEveryKind) {
    const std::string help = FaultOptionHelp();
    for (const char* kind : {"lost-answer", "bad-checksum", "wrong-address", "wrong-length",
                             "wrong-command", "wrong-status", "corrupt-data", "wrong-echo",
                             "refused", "stale-answer", "unplug", "unplug-after", "slow", "crash"})
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
    EXPECT_NE(help.find("137"), std::string::npos) << "the crash's exit status";
    std::size_t lineStart = 0;
    // Walks the help line by line and holds each to 100 characters, not counting the newline. With
    // the first newline at 80, that line measures 80 and the next one starts at 81.
    for (std::size_t end; (end = help.find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1)
        EXPECT_LE(end - lineStart, 100u) << help.substr(lineStart, end - lineStart);
}

}  // namespace
}  // namespace tq::sim
