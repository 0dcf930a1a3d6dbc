/*
 * Arms faults on simulated devices and checks what the host sees of them: lost, altered, late or
 * stale answers, refused feature reports and an unplugged device. Each test adds a device, opens
 * it, arms a fault under the device's id and then sends requests, with Transact for the burner and
 * TransactFeature for the boot loader's feature reports. A Fault is filled by position: kind,
 * command to match, number of the first matching request hit, how many are hit, and a value whose
 * meaning depends on the kind. Counting starts at the arming, so that has to come before the
 * request.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"

namespace tq::sim::testing {
namespace {

using Faults = SimFixture;

// Four different bytes, so a check on one index cannot pass on a neighbour's value.
const std::vector<std::uint8_t> kData = {0x12, 0x34, 0x56, 0x78};

// Answer faults on the burner: each armed for the next request, a 4-byte write at 0x8000.
TEST_F(Faults, AnswerFaultsOnTheBurner) {
    struct Case {
        const char* name;
        Fault fault;
        // A failed ASSERT in a check returns from that lambda alone, so the loop below still goes
        // on to the request that follows the fault.
        std::function<void(const std::optional<ReportPacket>&)> check;
    };
    const Case cases[] = {
        {"answer lost", {FaultKind::AnswerLost}, [](const auto& a) { EXPECT_FALSE(a); }},
        {"bad checksum",
         {FaultKind::BadChecksum},
         [](const auto& a) {
             ASSERT_TRUE(a);
             // Here the stored checksum disagrees with the one computed over the packet. The
             // altered address, length, command and echo byte below come with a matching checksum,
             // so a host has to compare those fields with its request to notice them.
             EXPECT_NE(a->checksum(), PacketChecksum(*a));
         }},
        {"wrong address",
         {FaultKind::WrongAddress},
         [](const auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->address(), 0x8001);
             EXPECT_EQ(a->checksum(), PacketChecksum(*a));
         }},
        {"wrong length",
         {FaultKind::WrongLength},
         [](const auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->length(), 5);
             EXPECT_EQ(a->checksum(), PacketChecksum(*a));
         }},
        {"wrong command",
         {FaultKind::WrongCommand},
         [](const auto& a) {
             ASSERT_TRUE(a);
             EXPECT_EQ(a->command(), CmdRead);  // 0x82 ^ 1
             EXPECT_EQ(a->checksum(), PacketChecksum(*a));
         }},
        {"wrong status",
         {FaultKind::WrongStatus, 0, 1, 1, 3},
         [](const auto& a) {
             ASSERT_TRUE(a);
             // The fault's value, 3, is the status the answer carries in place of success.
             EXPECT_EQ(a->status(), StatusVerifyError);
         }},
        {"wrong echo byte",
         {FaultKind::WrongDataByte, 0, 1, 1, 2},
         [](const auto& a) {
             ASSERT_TRUE(a);
             // The fault's value picks the byte: index 2 has its lowest bit flipped, 0x56 to 0x57,
             // and index 1 stays as sent.
             EXPECT_EQ(a->data()[2], 0x56 ^ 0x01);
             EXPECT_EQ(a->data()[1], 0x34);
             EXPECT_EQ(a->checksum(), PacketChecksum(*a));
         }},
        {"slow", {FaultKind::Slow, 0, 1, 1, 40}, [](const auto& a) { EXPECT_TRUE(a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device per case, because 0x56 left in the flash by an earlier case would satisfy
        // the check on 0x8002 even if this write had been dropped.
        const int id = sim.add(Config(SimModel::Burner));
        auto dev = Open(id);
        ASSERT_NE(dev, nullptr);
        sim.arm(id, c.fault);
        const std::uint32_t t0 = pump.tickMs();
        c.check(Transact(*dev, MakePacket<ReportPacket>(CmdWrite, 0x8000, 4, kData), 0, 150));
        if (c.fault.kind == FaultKind::Slow) {
            // Unsigned subtraction stays right if the tick counter wraps in between, and checking
            // a lower bound alone keeps a busy machine from failing the case.
            EXPECT_GE(pump.tickMs() - t0, 40u);
        }
        // The request was carried out whatever happened to its answer.
        sim.withFlash(id, [](FlashModel& f) { EXPECT_EQ(f.bytes()[0x8002], 0x56); });
        // Armed for one request only: the next one is answered normally.
        auto next = Transact(*dev, MakePacket<ReportPacket>(CmdRead, 0x8000, 4));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status(), StatusSuccess);
        EXPECT_EQ(next->address(), 0x8000);
        EXPECT_EQ(next->data()[2], 0x56);
        EXPECT_EQ(next->checksum(), PacketChecksum(*next));
        dev.reset();
        sim.remove(id);
    }
}

TEST_F(Faults, CountedByCommandFromArming) {
    const int id = sim.add(Config(SimModel::Burner));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    // The second and third reads lose their answers; writes do not count.
    sim.arm(id, Fault{FaultKind::AnswerLost, CmdRead, 2, 2});
    const auto read = MakePacket<ReportPacket>(CmdRead, 0x8000, 1);
    const auto write = MakePacket<ReportPacket>(CmdWrite, 0x8000, 1, {0xFF});
    // Read 1 is answered, reads 2 and 3 are lost, and read 4 is answered because both hits are
    // used up; the two writes in between do not move the count.
    EXPECT_TRUE(Transact(*dev, read));
    EXPECT_TRUE(Transact(*dev, write));
    EXPECT_FALSE(Transact(*dev, read, 0, 60));
    EXPECT_TRUE(Transact(*dev, write));
    EXPECT_FALSE(Transact(*dev, read, 0, 60));
    EXPECT_TRUE(Transact(*dev, read));
    sim.arm(id, Fault{FaultKind::AnswerLost, 0, 1, 0});  // times 0: from now on
    // Command 0 matches writes and reads alike, so both go unanswered until the fault is cleared.
    EXPECT_FALSE(Transact(*dev, write, 0, 60));
    EXPECT_FALSE(Transact(*dev, read, 0, 60));
    sim.clearFaults(id);
    EXPECT_TRUE(Transact(*dev, read));
}

TEST_F(Faults, ChanceIsDeterministicForASeed) {
    // Runs 40 reads on a new device and returns one character per read: x when the status was
    // altered, a dot when it was not or no answer came. Times 0 keeps the fault armed throughout,
    // and its last field, 30, lets it strike some of the reads and spare others.
    auto pattern = [&](std::uint32_t seed) {
        SimDeviceConfig config = Config(SimModel::BootLoader);
        config.seed = seed;
        const int id = sim.add(config);
        auto dev = Open(id);
        sim.arm(id, Fault{FaultKind::WrongStatus, 0, 1, 0, 3, 30});
        std::string hits;
        for (int i = 0; i < 40; ++i) {
            auto a = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdRead, 0x8000, 1));
            hits += a && a->status() == StatusVerifyError ? 'x' : '.';
        }
        dev.reset();
        sim.remove(id);
        return hits;
    };
    const std::string a = pattern(7), b = pattern(7), c = pattern(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Both characters have to occur, or a fault that struck no read at all would pass the equality
    // check above.
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

TEST_F(Faults, FeatureWritesRefusedNTimes) {
    const int id = sim.add(Config(SimModel::BootLoader));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    sim.arm(id, Fault{FaultKind::FeatureRefused, 0, 1, 1, 3});
    const auto init = MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0);
    // The value 3 counts refused attempts, while times 1 makes them one fault: attempts 1 to 3
    // fail, the fourth is accepted, and the init after it meets no fault.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(dev->setFeature(init.bytes)) << i;
    auto a = TransactFeature(*dev, init, 1);
    ASSERT_TRUE(a) << "the fourth attempt goes through";
    EXPECT_EQ(a->status(), StatusSuccess);
    EXPECT_TRUE(TransactFeature(*dev, init, 1));
}

TEST_F(Faults, StaleFeatureAnswers) {
    const int id = sim.add(Config(SimModel::BootLoader));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    const auto init = MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0);
    const auto read = MakePacket<FeaturePacket>(CmdRead, 0x8000, 4);
    // Leaves an init answer in the report, so that the stale fault has something old to go on
    // showing.
    ASSERT_TRUE(TransactFeature(*dev, init));

    // For 30 polls after it is ready the report keeps the init answer; 101 polls suffice.
    sim.arm(id, Fault{FaultKind::StaleAnswer, 0, 1, 1, 30});
    ASSERT_TRUE(dev->setFeature(read.bytes));
    int polls = 0;
    FeaturePacket poll;
    // Polls by hand to count the polls. The report id is set before each call because the first
    // byte of the buffer selects the report and the call overwrites the buffer. With 30 stale
    // polls the new answer comes at the 31st or later; the cap of 101 ends the loop if it fails to
    // come.
    do {
        pump.sleepMs(1);
        poll.setReportId(5);
        ASSERT_TRUE(dev->getFeature(poll.bytes));
        ++polls;
    } while (poll.command() != CmdRead && polls < 101);
    EXPECT_EQ(poll.command(), CmdRead);
    EXPECT_GT(polls, 30);

    // Forever: the transaction never sees its answer.
    sim.arm(id, Fault{FaultKind::StaleAnswer, 0, 1, 1, -1});
    // The report still holds the read answer from above, so polling for CmdInit keeps finding
    // another command until it gives up.
    EXPECT_FALSE(TransactFeature(*dev, init));
    // A stale answer to the same command passes for the new one: the address tells.
    ASSERT_TRUE(TransactFeature(*dev, read));
    sim.arm(id, Fault{FaultKind::StaleAnswer, 0, 1, 1, -1});
    // The endless fault was spent on the init, so the read before this one was answered and left
    // 0x8000 in the report. The request for 0x8080 gets that old answer, because the polling goes
    // by the command.
    auto a = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdRead, 0x8080, 4));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address(), 0x8000);
}

TEST_F(Faults, LostAndWrongFeatureAnswers) {
    const int id = sim.add(Config(SimModel::BootLoader));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    const auto read = MakePacket<FeaturePacket>(CmdRead, 0xFFC4, 12);
    sim.arm(id, Fault{FaultKind::AnswerLost});
    EXPECT_FALSE(TransactFeature(*dev, read));
    sim.arm(id, Fault{FaultKind::WrongDataByte, 0, 1, 1, 11});
    auto a = TransactFeature(*dev, read);
    ASSERT_TRUE(a);
    // Index 11 of a read from 0xFFC4 is address 0xFFCF, where the flash holds 0xCC; the flipped
    // low bit makes it 0xCD.
    EXPECT_EQ(a->data()[11], 0xCC ^ 0x01);
    EXPECT_EQ(a->checksum(), PacketChecksum(*a));
    sim.arm(id, Fault{FaultKind::WrongCommand, 0, 1, 1, CmdWrite});
    EXPECT_FALSE(TransactFeature(*dev, read)) << "polled for CmdRead, never found";
}

TEST_F(Faults, UnpluggedAtTheNthRequest) {
    for (const SimModel model : {SimModel::Burner, SimModel::BootLoader}) {
        const int id = sim.add(Config(model));
        // The count goes to 1 with the arrival, 2 with the unplugging, 3 with plugging in and 4
        // with the remove. Each step is awaited, so a late notice cannot be taken for the next
        // one.
        ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
        auto dev = Open(id);
        ASSERT_NE(dev, nullptr);
        sim.arm(id, Fault{FaultKind::Unplug, 0, 2});
        if (model == SimModel::Burner) {
            const auto read = MakePacket<ReportPacket>(CmdRead, 0x8000, 1);
            EXPECT_TRUE(Transact(*dev, read));
            // The fault is set for request 2, so the read above is answered, this write pulls the
            // device and fails itself, and the third request shows that the handle stays dead.
            EXPECT_FALSE(dev->writeOutput(read.bytes));
            EXPECT_FALSE(dev->writeOutput(read.bytes));
        } else {
            const auto read = MakePacket<FeaturePacket>(CmdRead, 0x8000, 1);
            EXPECT_TRUE(TransactFeature(*dev, read));
            EXPECT_FALSE(dev->setFeature(read.bytes));
            std::array<std::uint8_t, 5> limit{7};
            EXPECT_FALSE(dev->getFeature(limit));
        }
        EXPECT_TRUE(PumpUntil([&] { return changes == 2; })) << "removal raised";
        EXPECT_EQ(Open(id), nullptr);
        // Plugged back in, the flash is still there and the device works again.
        dev.reset();
        sim.plugIn(id);
        EXPECT_TRUE(PumpUntil([&] { return changes == 3; }));
        EXPECT_NE(Open(id), nullptr);
        sim.remove(id);
        ASSERT_TRUE(PumpUntil([&] { return changes == 4; }));
        // The next model's run expects its own arrival to be number 1.
        changes = 0;
    }
}

}  // namespace
}  // namespace tq::sim::testing
