// Feature transactions against a scripted boot loader: every failure row with its log lines
// and result, the attempt limits, restart, storage bounds and device changes in the loops.
#include "link_fixture.h"

namespace tq::test {
namespace {

using LogLines = std::vector<std::pair<std::string, Colour>>;

// Builds a request without report id or checksum, which SendFeatureCommand fills in. The data
// bytes count up from 0. A length above kDataSize stays in the packet as given, but the loop stops
// at the end of the data area.
FeaturePacket Request(std::uint8_t command, std::uint16_t address, std::uint8_t length) {
    FeaturePacket p;
    p.setCommand(command);
    p.setAddress(address);
    p.setLength(length);
    for (std::size_t i = 0; i < length && i < p.kDataSize; ++i)
        p.data()[i] = static_cast<std::uint8_t>(i);
    return p;
}

// Answers a request correctly and then applies one change. The checksum is not renewed afterwards,
// so a change that should get past the checksum test has to set it itself.
FeaturePacket Changed(std::span<const std::uint8_t> request,
                      const std::function<void(FeaturePacket&)>& change) {
    FeaturePacket p = SoundAnswer<135>(request);
    change(p);
    return p;
}

using FeatureTransport = LinkTest;

// Each row spoils one field of a correct answer and fixes the result and log line. The addresses
// logged come from the answer, not the request: an answer for 0x8080 with 128 bytes is logged as
// 8080 ~ 80FF, although 0x8000 was asked for.
TEST_F(FeatureTransport, FailureRows) {
    struct Row {
        const char* name;
        std::function<void(FeaturePacket&)> change;
        int result;
        LogLines log;
    };
    // Wraps a change so that the checksum is renewed after it. Without this, the address, length
    // and status rows would all end as checksum failures and their own checks would not be
    // reached.
    auto fix = [](auto f) {
        return [f](FeaturePacket& p) {
            f(p);
            p.setChecksum(PacketChecksum(p));
        };
    };
    const Row rows[] = {
        {"wrong checksum",
         [](FeaturePacket& p) { p.setChecksum(p.checksum() ^ 1); },
         -1,
         {{"Write 8000 ~ 807F...Packet Checksum Fail!", Colour::Red}}},
        {"another address",
         fix([](FeaturePacket& p) { p.setAddress(0x8080); }),
         -1,
         {{"Write 8080 ~ 80FF...Addr Error!", Colour::Red}}},
        {"another length",
         fix([](FeaturePacket& p) { p.setLength(127); }),
         -1,
         {{"Write 8000 ~ 807E...Data Length Error!", Colour::Red}}},
        {"status 3",
         fix([](FeaturePacket& p) { p.setStatus(3); }),
         3,
         {{"Write 8000 ~ 807F...Verify Error!", Colour::Red}}},
        {"status 0", [](FeaturePacket&) {}, 0, {{"Write 8000 ~ 807F...Success.", Colour::Green}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkRig t;
        t.ConnectFeatureDevice(
            [&](std::span<const std::uint8_t> r) { return Changed(r, row.change); });
        FeaturePacket request = Request(CmdWrite, 0x8000, 128);
        EXPECT_EQ(SendFeatureCommand(t.s, request), row.result);
        EXPECT_EQ(t.Log(), row.log);
        EXPECT_FALSE(t.s.link.AwaitingResponse);
        // The request is completed in place: the caller's packet has the report id and a matching
        // checksum after the call.
        EXPECT_EQ(request.reportId(), 5);
        EXPECT_EQ(request.checksum(), PacketChecksum(request));
    }
}

// A missing device is logged as "No Response!", unlike used-up attempts, which return -1 without a
// log line.
TEST_F(FeatureTransport, NoActiveDevice) {
    FeaturePacket request = Request(CmdWrite, 0x8000, 128);
    EXPECT_EQ(SendFeatureCommand(s, request), -1);
    EXPECT_EQ(Log(), (LogLines{{"No Response!", Colour::Red}}));
}

// Writing and reading each have a limit of 101 attempts. The rows cover success on the last
// permitted write, failure of all writes, and reads that keep returning an unrelated answer.
TEST_F(FeatureTransport, AttemptLimits) {
    struct Case {
        const char* name;
        int refusals;  ///< feature writes refused before one is accepted
        bool stale;    ///< the feature report keeps holding another command's answer
        int result;
        std::size_t writes;
        int reads;
    };
    const Case cases[] = {
        {"accepted at the 101st write", 100, false, 0, 101, 1},
        {"refused 101 times", 1000, false, -1, 101, 0},
        {"stale answer for 101 reads", 0, true, -1, 1, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig t;
        // The counter is shared because the handler is copied into the device, which is then moved
        // into the rig.
        auto refused = std::make_shared<int>(0);
        FakeDevice d;
        // The old value is compared before the increment: with 100 refusals, calls 1 to 100 see 0
        // to 99 and fail, and call 101 sees 100 and succeeds.
        d.onSetFeature = [&c, refused](auto) { return (*refused)++ >= c.refusals; };
        d.onGetFeature = [&c, &t](std::span<std::uint8_t> buf) {
            const FeaturePacket request = Request(CmdWrite, 0x8000, 128);
            FeaturePacket answer = SoundAnswer<135>(request.bytes);
            answer.setReportId(5);
            // The stale answer still gets a correct checksum below, so it can be told apart by its
            // command alone. It must be skipped and polled again, not reported as an error.
            if (c.stale) answer.setCommand(CmdErase);
            answer.setChecksum(PacketChecksum(answer));
            std::copy(answer.bytes.begin(), answer.bytes.end(), buf.begin());
            (void)t;
            return true;
        };
        t.Connect(1, std::move(d));
        FeaturePacket request = Request(CmdWrite, 0x8000, 128);
        // Taken after connecting, so the difference below covers the transaction alone.
        const std::uint32_t start = t.pump.tickMs();
        EXPECT_EQ(SendFeatureCommand(t.s, request), c.result);
        EXPECT_EQ(t.hid.featuresSet.size(), c.writes);
        EXPECT_EQ(t.hid.featureReads, c.reads);
        // One 1 ms pause after each miss.
        const int misses = static_cast<int>(c.writes) - (c.refusals < 101 ? 1 : 0) +
                           (c.result == -1 && c.reads > 0 ? c.reads : 0);
        // The rows give 100, 101 and 101 ms. In the first, 100 of the 101 writes miss; in the
        // second, all 101 do; in the third, the write succeeds and 101 reads miss. The last failed
        // attempt is thus followed by a pause too.
        EXPECT_EQ(t.pump.tickMs() - start, static_cast<std::uint32_t>(misses));
        EXPECT_EQ(t.Log(),
                  (c.result == 0 ? LogLines{{"Write 8000 ~ 807F...Success.", Colour::Green}}
                                 : LogLines{}));
        EXPECT_FALSE(t.s.link.AwaitingResponse);
    }
}

// The restart request is sent once and no answer is read; a request the device refused did
// not restart it.
void SendRestart(LinkTest& t, bool accepted) {
    FakeDevice d;
    d.onSetFeature = [accepted](auto) { return accepted; };
    t.Connect(1, std::move(d));
    FeaturePacket request = Request(CmdRestart, 0, 0);
    // Presets a status so that the request does not start out with a clean one.
    request.setStatus(9);
    EXPECT_EQ(SendFeatureCommand(t.s, request), accepted ? 0 : -1);
    // In a helper, ASSERT leaves just the helper and needs a void return type. It protects the
    // access to the first entry below.
    ASSERT_EQ(t.hid.featuresSet.size(), 1u);
    EXPECT_EQ(t.hid.featuresSet[0][2], 50);
    EXPECT_EQ(t.hid.featureReads, 0);
    EXPECT_TRUE(t.Log().empty());
    // The refusal is recorded in ResponseState as well as in the result; an accepted restart
    // records none.
    EXPECT_EQ(t.s.link.ResponseState.failure.has_value(), !accepted);
}

TEST_F(FeatureTransport, RestartIsSentOnceAndNeedsNoAnswer) {
    SendRestart(*this, true);
}

TEST_F(FeatureTransport, ARefusedRestartFails) {
    SendRestart(*this, false);
}

// An answer is copied into an image only if it fits both the data area and the image. A copy that
// is skipped for its bounds changes neither the result nor the log line.
TEST_F(FeatureTransport, StorageBoundsAndEraseText) {
    struct Case {
        FeaturePacket request;
        bool initInProgress;
        bool stored;
        LogLines log;
    };
    FeaturePacket erase = Request(CmdErase, 0x8000, 1);
    // The first data byte is the number of 128-byte blocks to erase: 232 * 128 is 0x7400, so the
    // range from 0x8000 ends at 0xF3FF.
    erase.data()[0] = 232;
    // 0xFF80 + 128 ends exactly at 0x10000 and is stored, while 0xFF81 + 128 is one byte too far.
    // The row with length 129 lies inside the image but exceeds the data area. During
    // initialisation a read is neither stored nor logged.
    const Case cases[] = {
        {Request(CmdWrite, 0xFF80, 128),
         false,
         true,
         {{"Write FF80 ~ FFFF...Success.", Colour::Green}}},
        {Request(CmdWrite, 0xFF00, 129),
         false,
         false,
         {{"Write FF00 ~ FF80...Success.", Colour::Green}}},
        {Request(CmdRead, 0xFF81, 128),
         false,
         false,
         {{"Read FF81 ~ 10000...Success.", Colour::Green}}},
        {Request(CmdRead, 0x8000, 128),
         false,
         true,
         {{"Read 8000 ~ 807F...Success.", Colour::Green}}},
        {Request(CmdRead, 0x8000, 128), true, false, {}},
        {erase, false, false, {{"Erase: 8000 ~ F3FF...Success.", Colour::Green}}},
    };
    for (const Case& c : cases) {
        LinkRig t;
        t.ConnectFeatureDevice([](std::span<const std::uint8_t> r) {
            return Changed(r, [](FeaturePacket& p) {
                // An erase answer keeps its data, because the block count in it determines the
                // logged range. Other answers carry 0x3C, which differs from the 0 that Request
                // puts into the first data byte.
                if (p.command() != CmdErase)
                    for (std::size_t i = 0; i < p.length() && i < p.kDataSize; ++i)
                        p.data()[i] = 0x3C;
                p.setChecksum(PacketChecksum(p));
            });
        });
        t.s.link.InitInProgress = c.initInProgress;
        FeaturePacket request = c.request;
        SCOPED_TRACE(CommandText(request));
        EXPECT_EQ(SendFeatureCommand(t.s, request), 0);
        EXPECT_EQ(t.Log(), c.log);
        const Image& image =
            request.command() == CmdRead ? t.s.state.ReadBackImage : t.s.state.WriteEchoImage;
        // Reads and writes go to separate images. The first byte of the range is enough to tell
        // whether the copy took place.
        EXPECT_EQ(image[request.address()] == 0x3C, c.stored);
    }
}

TEST_F(FeatureTransport, DeviceChangesInTheLoops) {
    struct Case {
        const char* name;
        bool leaves;  ///< the device is unplugged instead of re-enumerated
        int result;
    };
    const Case cases[] = {{"re-acquired: carries on", false, 0}, {"gone: -1 at once", true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig t;
        // The answer is ready only on the 5th read; a device change comes before that.
        auto reads = std::make_shared<int>(0);
        // The request arrives as a view, so its bytes are copied and kept for building the answer
        // in a later read.
        auto last = std::make_shared<Bytes>();
        FakeDevice d;
        d.onSetFeature = [last](std::span<const std::uint8_t> r) {
            last->assign(r.begin(), r.end());
            return true;
        };
        d.onGetFeature = [&t, &c, reads, last](std::span<std::uint8_t> buf) {
            // The change happens inside the second read, in the middle of the polling loop. The id
            // is written out because Connect has not returned one when this handler is built.
            if (++*reads == 2) c.leaves ? t.hid.unplug(1) : t.hid.notifyChange();
            if (*reads < 5) return false;
            const FeaturePacket p = SoundAnswer<135>(*last);
            std::copy(p.bytes.begin(), p.bytes.end(), buf.begin());
            return true;
        };
        t.Connect(1, std::move(d));
        FeaturePacket request = Request(CmdWrite, 0x8000, 128);
        EXPECT_EQ(SendFeatureCommand(t.s, request), c.result);
        // After the removal no further read is made. After a mere notice, polling goes on with the
        // device acquired again until the fifth read delivers.
        EXPECT_EQ(*reads, c.leaves ? 2 : 5);
        EXPECT_EQ(t.s.link.ActiveDevice != nullptr, !c.leaves);
        EXPECT_EQ(t.Log(), (c.leaves ? LogLines{}
                                     : LogLines{{"Write 8000 ~ 807F...Success.", Colour::Green}}));
    }
}

TEST_F(FeatureTransport, InputReportDuringTheTransactionIsOverwrittenByThePolledAnswer) {
    // A 64-byte input report with the active id reaches the data handler while the feature
    // transaction waits; the polled answer then decides the result.
    auto last = std::make_shared<Bytes>();
    FakeDevice d;
    d.onSetFeature = [last](std::span<const std::uint8_t> r) {
        last->assign(r.begin(), r.end());
        return true;
    };
    d.onGetFeature = [last, this](std::span<std::uint8_t> buf) {
        // The counter already includes the current read, so this branch runs on the first one.
        if (hid.featureReads == 1) {
            ReportPacket stray;
            stray.setReportId(5);
            stray.setCommand(CmdWrite);
            stray.setAddress(0x8000);
            stray.setLength(128);
            // The stray report matches the pending request in command, address and length and has
            // a valid checksum, so its status 3 is really evaluated and logged.
            stray.setStatus(3);
            stray.setChecksum(PacketChecksum(stray));
            hid.sendInput(1, ToBytes(stray));
            // This read delivers nothing, so the transaction has to poll again although an input
            // report has just been handled.
            return false;
        }
        const FeaturePacket p = SoundAnswer<135>(*last);
        std::copy(p.bytes.begin(), p.bytes.end(), buf.begin());
        return true;
    };
    Connect(1, std::move(d));
    FeaturePacket request = Request(CmdWrite, 0x8000, 128);
    EXPECT_EQ(SendFeatureCommand(s, request), 0);
    // The order of the lines shows the sequence: the input report is handled first, and the polled
    // answer then sets status, validity and result.
    EXPECT_EQ(Log(), (LogLines{{"Write 8000 ~ 807F...Verify Error!", Colour::Red},
                               {"Write 8000 ~ 807F...Success.", Colour::Green}}));
    EXPECT_EQ(s.link.ResponseState.status, 0);
    EXPECT_EQ(s.link.ResponseState.validity, AnswerCheck::Passed);
}

}  // namespace
}  // namespace tq::test
