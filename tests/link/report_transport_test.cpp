// Report transactions against a scripted burner: every failure row with its log lines,
// colours and result, and the edge cases of fillers, late answers and storage bounds.
#include "link_fixture.h"

namespace tq::test {
namespace {

using LogLines = std::vector<std::pair<std::string, Colour>>;

// The default of 57 bytes is the full payload of a 64-byte packet, after six head bytes and the
// checksum. A larger length is kept in the head but fills no more than the payload. Data starts at
// A0, which differs from the zeros of an untouched image.
ReportPacket WriteRequest(std::uint16_t address = 0x8000, std::uint8_t length = 57) {
    ReportPacket p;
    p.setCommand(CmdWrite);
    p.setAddress(address);
    p.setLength(length);
    for (std::size_t i = 0; i < length && i < p.kDataSize; ++i)
        p.data()[i] = static_cast<std::uint8_t>(0xA0 + i);
    return p;
}

ReportPacket ReadRequest(std::uint16_t address, std::uint8_t length) {
    ReportPacket p;
    p.setCommand(CmdRead);
    p.setAddress(address);
    p.setLength(length);
    return p;
}

using ReportTransport = LinkTest;

// Each row gives the burner one behaviour and expects the result, the log and the waiting time.
// Ranges in the log come from the answer, so the row with address 8039 logs 8039 ~ 8071, which is
// 57 bytes on from there.
TEST_F(ReportTransport, FailureRows) {
    struct Row {
        const char* name;
        // What the burner does with the request (nullptr: no answer at all).
        std::function<std::vector<Bytes>(LinkRig&, int id, std::span<const std::uint8_t>)> device;
        int result;
        LogLines log;
    };
    // Builds a burner that sends a sound answer with one change. A change to anything but the
    // checksum must renew it, or the row ends at the checksum check.
    auto answer = [](auto change) {
        return [change](LinkRig&, int, std::span<const std::uint8_t> r) {
            ReportPacket p = SoundAnswer<64>(r);
            change(p);
            return std::vector<Bytes>{ToBytes(p)};
        };
    };
    const Row rows[] = {
        {"no answer within 3000 ms", nullptr, -1, {{"No Response!", Colour::Red}}},
        {"device gone while waiting",
         [](LinkRig& t, int id, auto) {
             // The removal is scheduled, not immediate, so that it falls into the wait for the
             // answer. The rig and id come in as arguments because the rows are built before
             // either exists.
             t.pump.after(5, [&t, id] { t.hid.unplug(id); });
             return std::vector<Bytes>{};
         },
         -1,
         {}},
        {"application closing, no answer recorded",
         [](LinkRig& t, int, auto) {
             // Closing ends the wait early but still logs "No Response!", whereas removal of the
             // device logs nothing.
             t.pump.after(5, [&t] { t.pump.requestTerminate(); });
             return std::vector<Bytes>{};
         },
         -1,
         {{"No Response!", Colour::Red}}},
        {"wrong checksum",
         answer([](ReportPacket& p) { p.setChecksum(p.checksum() + 1); }),
         -1,
         {{"Write 8000 ~ 8038...Packet Checksum Fail!", Colour::Red}}},
        {"another address",
         answer([](ReportPacket& p) {
             p.setAddress(0x8039);
             p.setChecksum(PacketChecksum(p));
         }),
         -1,
         {{"Write 8039 ~ 8071...Addr Error!", Colour::Red}}},
        {"another length",
         answer([](ReportPacket& p) {
             p.setLength(56);
             p.setChecksum(PacketChecksum(p));
         }),
         -1,
         {{"Write 8000 ~ 8037...Data Length Error!", Colour::Red}}},
        // Never this request's answer: the wait goes on, for an answer that does not come.
        {"sound answer for another command",
         answer([](ReportPacket& p) {
             // A wrong command does not end the transaction as a wrong address or length does, so
             // this row gets two log lines and runs into the time-out.
             p.setCommand(CmdRead);
             p.setChecksum(PacketChecksum(p));
         }),
         -1,
         {{"Read 8000 ~ 8038...Not the answer to this request!", Colour::Red},
          {"No Response!", Colour::Red}}},
        {"status 4",
         answer([](ReportPacket& p) {
             p.setStatus(4);
             p.setChecksum(PacketChecksum(p));
         }),
         4,
         {{"Write 8000 ~ 8038...Access To BootLoader Address!", Colour::Red}}},
        {"status 0",
         answer([](ReportPacket&) {}),
         0,
         {{"Write 8000 ~ 8038...Success.", Colour::Green}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkRig t;
        // Declared ahead of the connection because the callback captures it by reference;
        // ConnectBurner has set it by the time the request below is sent.
        int id = 0;
        id = t.ConnectBurner([&](std::span<const std::uint8_t> r) {
            return row.device ? row.device(t, id, r) : std::vector<Bytes>{};
        });
        ReportPacket request = WriteRequest();
        const std::uint32_t start = t.pump.tickMs();
        EXPECT_EQ(SendReportCommand(t.s, request), row.result);
        EXPECT_EQ(t.Log(), row.log);
        EXPECT_FALSE(t.s.link.AwaitingResponse);
        const std::uint32_t took = t.pump.tickMs() - start;
        // Only a device that never answers this request costs the whole time-out; removal
        // ends the wait at once.
        const std::string name = row.name;
        // The slow rows are picked out by their text, so renaming one of them in the table means
        // changing it here too.
        if (name == "no answer within 3000 ms" || name == "sound answer for another command") {
            EXPECT_EQ(took, 3000u);
        } else {
            // Leaves room for the 5 ms events above while staying far below the time-out.
            EXPECT_LT(took, 100u);
        }
    }
}

// Without a device the call returns before anything is sent, though the log line is the same as
// after a time-out.
TEST_F(ReportTransport, NoActiveDevice) {
    ReportPacket request = WriteRequest();
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
    EXPECT_TRUE(hid.outputs.empty());
}

// Two fillers make three outputs, the request first. The fixture's burner leaves fillers
// unanswered, so there is still just one answer.
TEST_F(ReportTransport, FillerCopiesFollowTheRequest) {
    ConnectSoundBurner();
    s.link.FillerCount = 2;
    ReportPacket request = WriteRequest(0x8000, 3);
    ASSERT_EQ(SendReportCommand(s, request), 0);
    ASSERT_EQ(hid.outputs.size(), 3u);
    // The comparison works because the transport wrote the report id and checksum into the
    // caller's packet before sending it.
    EXPECT_EQ(hid.outputs[0], ToBytes(request));
    EXPECT_EQ(request.reportId(), 5);
    EXPECT_EQ(request.checksum(), PacketChecksum(request));
    for (int i = 1; i < 3; ++i) {
        Bytes expected = ToBytes(request);
        expected[1] = 0xFF;  // the command byte only; the checksum stays the request's
        EXPECT_EQ(hid.outputs[i], expected);
    }
}

// The 7 set here is replaced by 50 both on the wire and in the caller's packet. Unlike the feature
// transport, this one waits for an answer to the restart and logs it.
TEST_F(ReportTransport, RestartAlwaysCarriesParameter50) {
    ConnectSoundBurner();
    ReportPacket request;
    request.setCommand(CmdRestart);
    request.setStatus(7);
    EXPECT_EQ(SendReportCommand(s, request), 0);
    EXPECT_EQ(hid.outputs.at(0)[2], 50);
    EXPECT_EQ(request.status(), 50);
    EXPECT_EQ(Log(), (LogLines{{"End, Restart Device...Success.", Colour::Green}}));
}

// Every answer here is sound apart from its size or id. Such a report leaves no log line of its
// own and stores nothing, so the transaction simply times out.
TEST_F(ReportTransport, ReportsOfOtherSizeOrIdAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"65 bytes", [](Bytes& b) { b.push_back(0); }},
        {"63 bytes", [](Bytes& b) { b.pop_back(); }},
        {"report id 6", [](Bytes& b) { b[0] = 6; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig t;
        t.ConnectBurner([&](std::span<const std::uint8_t> r) {
            Bytes b = ToBytes(SoundAnswer<64>(r));
            c.change(b);
            return std::vector<Bytes>{b};
        });
        ReportPacket request = WriteRequest();
        EXPECT_EQ(SendReportCommand(t.s, request), -1);
        EXPECT_EQ(t.Log(), (LogLines{{"No Response!", Colour::Red}}));
        // A stored echo would have put A0 here, the first data byte of the request.
        EXPECT_EQ(t.s.state.WriteEchoImage[0x8000], 0);
    }
}

// Counted from the first request, it gives up at 3000 ms and its answer arrives at 3500 ms, when
// nothing is waiting. The second is sent at 4000 and times out at 7000; its answer comes at 7500,
// while the third is waiting.
TEST_F(ReportTransport, LateAnswerIsDroppedWhenIdleAndTakenByTheNextTransaction) {
    // The burner answers each request 3500 ms late.
    const int id = ConnectBurner([this](std::span<const std::uint8_t> r) {
        Bytes late = ToBytes(SoundAnswer<64>(r));
        // The id is written as 1 because the callback is made before ConnectBurner returns it; the
        // assertion below guards that assumption.
        pump.after(3500, [this, late] { hid.sendInput(1, late); });
        return std::vector<Bytes>{};
    });
    ASSERT_EQ(id, 1);
    ReportPacket first = WriteRequest(0x8000);
    EXPECT_EQ(SendReportCommand(s, first), -1);
    pump.waitForEvents(pump.tickMs() + 1000);  // idle: the late answer comes and goes
    pump.processEvents();
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
    EXPECT_EQ(s.state.WriteEchoImage[0x8000], 0);  // dropped before anything was stored

    // The next answer is late again and lands in the transaction after it.
    ReportPacket second = WriteRequest(0x8039);
    EXPECT_EQ(SendReportCommand(s, second), -1);
    ReportPacket third = WriteRequest(0x8072);
    // The answer to the second write has the right command, so it is taken as this request's
    // answer and fails on the address: 8039 against 8072.
    EXPECT_EQ(SendReportCommand(s, third), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red},
                               {"No Response!", Colour::Red},
                               {"Write 8039 ~ 8071...Addr Error!", Colour::Red}}));
}

// An answer to another command (left over from a request whose program was killed, or one
// answered after its time-out) is logged and changes nothing; the request's own answer, after
// it, is taken as usual.  Checks of the answers to this command stay as they are.
TEST_F(ReportTransport, AnswersToAnotherCommandAreNeverTakenForThisOne) {
    ReportPacket staleErase;
    staleErase.setReportId(5);
    staleErase.setCommand(CmdErase);
    staleErase.setAddress(0xF000);
    staleErase.setChecksum(PacketChecksum(staleErase));
    ReportPacket staleRead = ReadRequest(0x8000, 57);
    staleRead.setReportId(5);
    staleRead.data()[0] = 0x77;
    staleRead.setChecksum(PacketChecksum(staleRead));
    struct Case {
        const char* name;
        ReportPacket request;
        std::vector<Bytes> before;  ///< what comes ahead of the request's own answer
        bool initInProgress;
        LogLines log;
    };
    ReportPacket init;
    init.setCommand(CmdInit);
    init.setStatus(0xC1);
    const Case cases[] = {
        {"the erase answer of a killed program ahead of the init's",
         init,
         {ToBytes(staleErase)},
         true,
         {{"Erase Block 15, F000 ~ FFFF...Not the answer to this request!", Colour::Red},
          {"Init device...Success.", Colour::Green}}},
        {"a read's answer with data, ahead of a write's",
         WriteRequest(0x8000, 57),
         {ToBytes(staleRead)},
         false,
         {{"Read 8000 ~ 8038...Not the answer to this request!", Colour::Red},
          {"Write 8000 ~ 8038...Success.", Colour::Green}}},
        {"two of them, one with a bad checksum",
         WriteRequest(0x9000, 4),
         {ToBytes(staleErase),
          [&] {
              Bytes b = ToBytes(staleRead);
              ++b.back();  // its checksum no longer adds up: still not this answer
              return b;
          }()},
         false,
         {{"Erase Block 15, F000 ~ FFFF...Not the answer to this request!", Colour::Red},
          {"Read 8000 ~ 8038...Not the answer to this request!", Colour::Red},
          {"Write 9000 ~ 9003...Success.", Colour::Green}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig t;
        t.ConnectBurner([&](std::span<const std::uint8_t> r) {
            std::vector<Bytes> answers = c.before;
            answers.push_back(ToBytes(SoundAnswer<64>(r)));
            return answers;
        });
        t.s.link.FillerCount = 2;
        t.s.link.InitInProgress = c.initInProgress;
        ReportPacket request = c.request;
        EXPECT_EQ(SendReportCommand(t.s, request), 0);
        EXPECT_EQ(t.Log(), c.log);
        EXPECT_EQ(t.s.link.ResponseState.command, request.command());
        EXPECT_EQ(t.s.state.ReadBackImage[0x8000], 0) << "the read's data was not stored";
        EXPECT_FALSE(t.s.link.ResponseState.failure) << "nothing failed";
    }
}

// The limits are the end of the image and the 57-byte payload. FFF0 + 16 and FFC7 + 57 both come
// to exactly 10000 hex and are stored. FFF1 + 16 is one byte too far, and 58 bytes are more than a
// packet holds.
TEST_F(ReportTransport, StorageBounds) {
    struct Case {
        ReportPacket request;
        bool initInProgress;
        bool stored;
        LogLines log;
    };
    const Case cases[] = {
        {ReadRequest(0xFFF0, 16), false, true, {{"Read FFF0 ~ FFFF...Success.", Colour::Green}}},
        {ReadRequest(0xFFF1, 16), false, false, {{"Read FFF1 ~ 10000...Success.", Colour::Green}}},
        {ReadRequest(0x9000, 57), true, false, {}},
        {WriteRequest(0xFFC7, 57), false, true, {{"Write FFC7 ~ FFFF...Success.", Colour::Green}}},
        {WriteRequest(0x8000, 58), false, false, {{"Write 8000 ~ 8039...Success.", Colour::Green}}},
    };
    for (const Case& c : cases) {
        LinkRig t;
        t.ConnectBurner([](std::span<const std::uint8_t> r) {
            ReportPacket p = SoundAnswer<64>(r);
            // The fill value is neither the 0 of an untouched image nor the A0 that a write
            // request starts with, so it can only come from the answer.
            for (std::size_t i = 0; i < p.length() && i < p.kDataSize; ++i) p.data()[i] = 0x3C;
            p.setChecksum(PacketChecksum(p));
            return std::vector<Bytes>{ToBytes(p)};
        });
        t.s.link.InitInProgress = c.initInProgress;
        ReportPacket request = c.request;
        SCOPED_TRACE(CommandText(request, 4096));
        // An answer that is not stored still counts as a success, so a caller can't tell from the
        // result alone that the image was left as it was.
        EXPECT_EQ(SendReportCommand(t.s, request), 0);
        EXPECT_EQ(t.Log(), c.log);
        const Image& image =
            request.command() == CmdRead ? t.s.state.ReadBackImage : t.s.state.WriteEchoImage;
        EXPECT_EQ(image[request.address()] == 0x3C, c.stored);
    }
}

TEST_F(ReportTransport, RejectedAnswerHasAlreadyStoredItsData) {
    ConnectBurner([](std::span<const std::uint8_t> r) {
        ReportPacket p = SoundAnswer<64>(r);
        p.data()[0] = 0x11;
        p.setChecksum(0);  // wrong
        return std::vector<Bytes>{ToBytes(p)};
    });
    ReportPacket request = ReadRequest(0x9000, 4);
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(s.state.ReadBackImage[0x9000], 0x11);
    EXPECT_EQ(s.link.ResponseState.validity, AnswerCheck::Failed);
    EXPECT_EQ(Log(), (LogLines{{"Read 9000 ~ 9003...Packet Checksum Fail!", Colour::Red}}));
}

// An init in progress silences only successful reads. The answer's length of 1 against the
// requested 12 is still logged, with the answer's own range FFC4 ~ FFC4.
TEST_F(ReportTransport, InitInProgressStillLogsAFailingReadAnswer) {
    ConnectBurner([](std::span<const std::uint8_t> r) {
        ReportPacket p = SoundAnswer<64>(r);
        p.setLength(1);
        p.setChecksum(PacketChecksum(p));
        return std::vector<Bytes>{ToBytes(p)};
    });
    s.link.InitInProgress = true;
    ReportPacket request = ReadRequest(0xFFC4, 12);
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"Read FFC4 ~ FFC4...Data Length Error!", Colour::Red}}));
}

TEST_F(ReportTransport, DeviceChangeDuringTheWaitDropsThePendingAnswer) {
    // The device list changes while the answer is on its way: the device is re-acquired and
    // the transaction state reset, so the answer is no longer taken.
    ConnectBurner([this](std::span<const std::uint8_t> r) {
        Bytes answer = ToBytes(SoundAnswer<64>(r));
        // The change at 5 ms comes before the answer at 10 ms; in the other order the answer would
        // be taken and the write would succeed.
        pump.after(5, [this] { hid.notifyChange(); });
        pump.after(10, [this, answer] { hid.sendInput(1, answer); });
        return std::vector<Bytes>{};
    });
    ReportPacket request = WriteRequest();
    const std::uint32_t start = pump.tickMs();
    EXPECT_EQ(SendReportCommand(s, request), -1);
    // The reset does not end the wait: the call runs to its full time-out even though the device
    // is active again.
    EXPECT_EQ(pump.tickMs() - start, 3000u);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
    EXPECT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(hid.checkOuts, 4);  // probe and keep, twice
}

TEST_F(ReportTransport, AnswersFromAnotherDeviceAreIgnored) {
    ConnectBurner([](auto) { return std::vector<Bytes>{}; });
    // A second burner, checked out by someone else's session, answers in our place.
    FakeDevice other;
    other.info = DeviceInfoFor(s.link.DeviceTable[0]);
    // Plugged in without a change notice, so the session does not rescan and keeps the first
    // burner as its active device.
    const int otherId = hid.plug(other, false);
    hid.enumerate([](const hid::DeviceInfo&, int) { return true; });
    auto otherOpen = hid.checkOutByIndex(1);
    ASSERT_TRUE(otherOpen);
    ReportPacket request = WriteRequest();
    // The request is captured by reference and read 5 ms into the wait, when the transport has
    // already set its report id. The answer therefore fits in everything but the device it comes
    // from.
    pump.after(5, [&] { hid.sendInput(otherId, ToBytes(SoundAnswer<64>(request.bytes))); });
    EXPECT_EQ(SendReportCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
}

}  // namespace
}  // namespace tq::test
