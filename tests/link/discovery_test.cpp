// Device discovery against the scripted fake controller: mode picking, caption and status
// texts, control states, the devices a scan passes over, and device changes during a command.
#include "link/device_table.h"
#include "link_fixture.h"

namespace tq::test {
namespace {

using Discovery = LinkTest;

// The controls that depend on a device. One test expects all of them disabled when none is found;
// another disables them first, as a running command would.
const Control kDeviceControls[] = {Control::StaticTextDevicePlugIn, Control::ButtonDownload,
                                   Control::CheckBoxI2CMode,        Control::CheckBoxVerifyOnly,
                                   Control::CheckBoxVerify,         Control::CheckBoxClearParameter,
                                   Control::BitBtnFlashTest,        Control::BitBtnRestart,
                                   Control::BitBtnConnect,          Control::BitBtnRead};

// Each half byte prints as one hex digit, and a leading zero is dropped before the point but not
// after it: 0x0100 gives "1.00". Digits above 9 are not rejected, so 0x0A5F gives "A.5F".
TEST(FormatBcdVersion, Digits) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0100, "1.00"}, {0x1234, "12.34"}, {0x0000, "0.00"}, {0x0A5F, "A.5F"}, {0xF009, "F0.09"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatBcdVersion(value), text);
}

TEST_F(Discovery, NoSupportedDevice) {
    FakeDevice stranger;
    stranger.info = DeviceInfoFor({0x046D, 0xC077, 5, 0, 0x000C, ExtDownload, "Mouse"});
    // With false, plugging queues no change notice; the test calls OnDeviceChange itself and so
    // decides when the scan runs.
    hid.plug(stranger, false);
    OnDeviceChange(s);
    // The caption carries the on-board device count, the device name in brackets and the version.
    // Without a device these are 0, empty and 0.00.
    EXPECT_EQ(panel.captions.back(), "TQ26B41 Flash Download App...0, []...0.00");
    EXPECT_EQ(panel.results.back(), std::make_pair(std::string("No Device."), Colour::Gray));
    for (Control c : kDeviceControls) EXPECT_FALSE(panel.isEnabled(c)) << ControlName(c);
    // With -1 no mode is chosen yet, and a scan that finds nothing leaves it so. The next
    // supported device can then still pick the mode.
    EXPECT_EQ(s.state.Mode, -1);
    EXPECT_EQ(panel.shownMode, -1);
    EXPECT_FALSE(s.link.ActiveDevice);
}

// Starts without a chosen mode, so the first supported device sets it, and the panel, the flash
// region and the control states must follow from that mode.
TEST_F(Discovery, FirstDeviceFoundPicksTheMode) {
    struct Case {
        std::size_t row;
        const char* caption;
        int onBoardCount;
        bool featureButtons;  ///< Flash Test and Connect enabled, Clear Parameter disabled
    };
    const Case cases[] = {
        {0, "TQ26B41 Flash Download App...0, [External burner]...1.00", 0, true},
        {1, "TQ26B41 Flash Download App...0, [Boot loader]...1.00", 0, true},
        {2, "TQ26B41 Flash Download App...1, [Example product]...1.00", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh rig for each row, because the mode picked by one device would restrict the scan
        // for the next.
        LinkRig t;
        t.Connect(c.row);
        const auto mode = t.s.link.DeviceTable[c.row].mode;
        EXPECT_EQ(t.s.state.Mode, mode);
        EXPECT_EQ(t.panel.shownMode, mode);
        EXPECT_EQ(t.panel.isVisible(Control::GroupBoxCpInfo), mode == ExtDownload);
        EXPECT_TRUE(t.s.link.ActiveDevice);
        EXPECT_EQ(t.s.link.ActiveEntry, c.row);
        EXPECT_EQ(t.s.link.OnBoardCount, c.onBoardCount);
        EXPECT_EQ(t.panel.captions.back(), c.caption);
        EXPECT_EQ(t.panel.results.back(), std::make_pair(std::string("Ready."), Colour::Black));
        // ExtDownload covers 0x8000 bytes; the other modes cover 0x7400, which is 0xC00 less.
        EXPECT_EQ(t.s.state.FlashRegion.length, mode == ExtDownload ? 0x8000 : 0x7400);
        for (Control on : {Control::StaticTextDevicePlugIn, Control::ButtonDownload,
                           Control::CheckBoxI2CMode, Control::CheckBoxVerifyOnly,
                           Control::CheckBoxVerify, Control::BitBtnRead, Control::BitBtnRestart})
            EXPECT_TRUE(t.panel.isEnabled(on)) << ControlName(on);
        EXPECT_EQ(t.panel.isEnabled(Control::BitBtnFlashTest), c.featureButtons);
        EXPECT_EQ(t.panel.isEnabled(Control::BitBtnConnect), c.featureButtons);
        // Clear Parameter is the exact opposite of Flash Test and Connect, so one flag in the
        // table describes all three.
        EXPECT_EQ(t.panel.isEnabled(Control::CheckBoxClearParameter), !c.featureButtons);
        EXPECT_EQ(t.panel.focusRequests.back(), Control::ButtonDownload);
        EXPECT_EQ(t.hid.checkOuts, 2);  // the probe, then the device kept
    }
}

// The device is supported but belongs to another mode. It is not opened, yet it still counts as an
// on-board device, so the caption shows 1 beside an empty name and version 0.00.
TEST_F(Discovery, SelectedModeWithOnlyAnotherModesDeviceMeansNoDevice) {
    s.state.Mode = ExtDownload;
    Connect(2);
    EXPECT_FALSE(s.link.ActiveDevice);
    EXPECT_EQ(s.link.OnBoardCount, 1);
    EXPECT_EQ(panel.captions.back(), "TQ26B41 Flash Download App...1, []...0.00");
    EXPECT_EQ(panel.lastResult(), "No Device.");
}

TEST_F(Discovery, EarlierDeviceWinsAndEveryOnBoardDeviceCounts) {
    s.state.Mode = OnBoard;
    FakeDevice a, b;
    // Two devices of the same kind that differ in their version, which tells below which of them
    // was taken.
    a.info = DeviceInfoFor(s.link.DeviceTable[2], 0x0101);
    b.info = DeviceInfoFor(s.link.DeviceTable[2], 0x0202);
    hid.plug(a, false);
    hid.plug(b, false);
    OnDeviceChange(s);
    ASSERT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(s.link.ActiveDevice->info().attributes.versionNumber, 0x0101);
    // The scan must go on after it has found its device, or the second one would be missing from
    // the count.
    EXPECT_EQ(s.link.OnBoardCount, 2);
    EXPECT_EQ(panel.captions.back(), "TQ26B41 Flash Download App...2, [Example product]...1.01");
}

// Each row spoils one property of a device that would otherwise be accepted. The output and input
// report lengths must match exactly, while the feature report length is a minimum.
TEST_F(Discovery, DevicesPassedOver) {
    struct Case {
        const char* reason;
        std::size_t row;
        std::function<void(hid::DeviceInfo&)> change;
    };
    const Case cases[] = {
        {"unknown ids", 0, [](hid::DeviceInfo& i) { i.attributes.productId = 0x0999; }},
        {"output report length 65, not 64", 0,
         [](hid::DeviceInfo& i) { i.capabilities.outputReportByteLength = 65; }},
        {"input report length 65, not 64", 0,
         [](hid::DeviceInfo& i) { i.capabilities.inputReportByteLength = 65; }},
        {"feature report length 64, below 135", 1,
         [](hid::DeviceInfo& i) { i.capabilities.featureReportByteLength = 64; }},
        {"no input value capability on usage page 0x000C, report id 5", 0,
         [](hid::DeviceInfo& i) {
             // Each entry is half right: the first has the page with another report id, the second
             // has the id on another page. Page and id have to match within one entry.
             i.capabilities.inputValueCaps = {{0x000C, 6}, {0x0001, 5}};
         }},
        {"no feature value capability on usage page 0xFF19, report id 5", 2,
         [](hid::DeviceInfo& i) {
             // An input capability does not stand in for the feature one.
             i.capabilities.inputValueCaps = i.capabilities.featureValueCaps;
             i.capabilities.featureValueCaps.clear();
         }},
        {"report descriptor could not be read", 1,
         [](hid::DeviceInfo& i) { i.capabilitiesKnown = false; }},
        {"permission denied (add the udev rules)", 1,
         [](hid::DeviceInfo& i) {
             // An access error takes the place of the general text about an unreadable descriptor,
             // so the user learns the actual cause.
             i.capabilitiesKnown = false;
             i.accessError = "permission denied (add the udev rules)";
             i.accessDenied = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        LinkRig t;
        FakeDevice d;
        d.info = DeviceInfoFor(t.s.link.DeviceTable[c.row]);
        c.change(d.info);
        // The reason is checked directly first, then the whole scan is run with the same device.
        EXPECT_EQ(PassOverReason(t.s.link.DeviceTable, d.info), c.reason);
        t.hid.plug(d, false);
        OnDeviceChange(t.s);
        EXPECT_FALSE(t.s.link.ActiveDevice);
        // A device that is passed over is not counted either, even in the row that starts from the
        // on-board entry.
        EXPECT_EQ(t.s.link.OnBoardCount, 0);
        // A supported device that cannot be opened says why, with the fix.
        EXPECT_EQ(t.panel.lastResult(), d.info.accessDenied
                                            ? "No permission to open " + d.info.path +
                                                  ": install the udev rules (tq26b41-flash-cli "
                                                  "udev-rules), then plug the device in again."
                                            : "No Device.");
        // The decision comes from the device description alone; a rejected device is not opened.
        EXPECT_EQ(t.hid.checkOuts, 0);
    }
    // The unchanged description gives an empty reason, which shows that the rows above fail
    // because of their change.
    EXPECT_EQ(PassOverReason(s.link.DeviceTable, DeviceInfoFor(s.link.DeviceTable[1])), "");
}

// Devices may have several top-level collections. Each is judged by itself, and one that meets all
// conditions is enough.
TEST_F(Discovery, OneFittingTopLevelCollectionIsEnough) {
    const DeviceEntry& burner = s.link.DeviceTable[0];
    hid::DeviceInfo info = DeviceInfoFor(burner);
    hid::Capabilities longer = info.capabilities;
    longer.outputReportByteLength = 129;
    longer.inputReportByteLength = 129;
    // The burner's collection and a second one with longer reports: the device is used.
    info.collections = {{0x000C, 1, info.capabilities}, {0xFF00, 2, longer}};
    // Judged by these overall lengths the device would be refused with 129 instead of 64, so the
    // collections have to take precedence.
    info.capabilities.outputReportByteLength = 129;  // the whole descriptor's longest
    EXPECT_EQ(PassOverReason(s.link.DeviceTable, info), "");
    // Neither fits: each collection's reason.
    hid::Capabilities noCap = info.collections[0].capabilities;
    // Now the first collection has the right lengths but no value capability, and the second is
    // still too long.
    noCap.inputValueCaps.clear();
    info.collections = {{0x000C, 1, noCap}, {0xFF00, 2, longer}};
    EXPECT_EQ(PassOverReason(s.link.DeviceTable, info),
              "collection 1: no input value capability on usage page 0x000C, report id 5; "
              "collection 2: output report length 129, not 64");
    // Lengths of one collection and the value capability of another do not add up.
    hid::Capabilities capOnly = longer;
    // The second collection gets the capability that the first lacks. Taken together they would
    // satisfy everything, but neither does so alone.
    capOnly.inputValueCaps = {{burner.usagePage, burner.reportId}};
    info.collections = {{0x000C, 1, noCap}, {0xFF00, 2, capOnly}};
    EXPECT_NE(PassOverReason(s.link.DeviceTable, info), "");
}

// The description fits, so the scan tries to open the device. That failure has no permission error
// behind it and is reported like an absent device.
TEST_F(Discovery, FailedCheckOutShowsNoDevice) {
    FakeDevice d;
    d.openable = false;
    Connect(1, d);
    EXPECT_FALSE(s.link.ActiveDevice);
    EXPECT_EQ(panel.lastResult(), "No Device.");
}

TEST_F(Discovery, UnpluggedDeviceStaysNamedInTheCaption) {
    const int id = Connect(1);
    hid.unplug(id);
    // The removal takes effect when the queued notice is processed.
    pump.processEvents();
    EXPECT_FALSE(s.link.ActiveDevice);
    // The name of the lost device remains while its version falls back to 0.00. A mode change, in
    // contrast, clears the name as well.
    EXPECT_EQ(panel.captions.back(), "TQ26B41 Flash Download App...0, [Boot loader]...0.00");
    EXPECT_EQ(panel.lastResult(), "No Device.");
}

TEST_F(Discovery, ModeChangeRescansForTheNewMode) {
    Connect(1);
    ASSERT_TRUE(s.link.ActiveDevice);
    // The boot loader stays plugged in but does not belong to the new mode, so it is released and
    // the name in the caption is cleared.
    SelectMode(s, ExtDownload);
    EXPECT_FALSE(s.link.ActiveDevice);
    EXPECT_FALSE(s.link.ActiveEntry);
    EXPECT_EQ(panel.lastResult(), "No Device.");
    EXPECT_EQ(panel.captions.back(), "TQ26B41 Flash Download App...0, []...0.00");
    EXPECT_TRUE(panel.isVisible(Control::GroupBoxCpInfo));
    EXPECT_EQ(s.state.FlashRegion.length, 0x8000);

    // Changing back finds the device again without a new plug event, because a mode change scans
    // by itself.
    SelectMode(s, BootLoader);
    EXPECT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(panel.lastResult(), "Ready.");
    EXPECT_FALSE(panel.isVisible(Control::GroupBoxCpInfo));
}

// Two separate conditions suppress the scan. The first half tests the form not being ready; then
// Started is set, so that the termination request alone has to stop it.
TEST_F(Discovery, NothingHappensBeforeTheFormIsReadyOrWhileClosing) {
    s.state.Started = false;
    Connect(1);
    EXPECT_TRUE(panel.captions.empty());
    EXPECT_FALSE(s.link.ActiveDevice);
    s.state.Started = true;
    pump.requestTerminate();
    OnDeviceChange(s);
    EXPECT_TRUE(panel.captions.empty());
}

TEST_F(Discovery, DeviceChangeResetsTheTransactionState) {
    Connect(1);
    // Leftovers of a finished transaction. If they survived a device change, the next wait could
    // take them for its own answer.
    s.link.ResponseState = {CmdWrite, 3, 1, AnswerCheck::Passed, 0x8000, 128};
    s.link.AwaitingResponse = true;
    OnDeviceChange(s);
    EXPECT_EQ(s.link.ResponseState.command, 0);
    EXPECT_EQ(s.link.ResponseState.status, -1);
    EXPECT_EQ(s.link.ResponseState.validity, AnswerCheck::Undecided);
    EXPECT_FALSE(s.link.AwaitingResponse);
}

// While a command runs, its lock-out set holds: a device change re-acquires or loses the
// device but enables nothing the command disabled, and the mode selector does nothing.
TEST_F(Discovery, DeviceArrivalDuringACommandLeavesTheLockOutSet) {
    s.state.Mode = BootLoader;
    s.state.CommandRunning = true;
    // The value matches neither mode's normal length, so a scan that sets the region anew would be
    // noticed.
    s.state.FlashRegion.length = 0x0123;  // narrowed by the command
    for (Control c : kDeviceControls) panel.setEnabled(c, false);
    // Forgets the calls made by the setup, so the loop below sees those caused by the device's
    // arrival.
    panel.enableCalls.clear();
    Connect(1);
    EXPECT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(panel.lastResult(), "Ready.");
    // Disabling is allowed at any time; the plug-in label is the one control that may be enabled,
    // since it shows the device and starts nothing.
    for (const auto& [control, enabled] : panel.enableCalls)
        EXPECT_TRUE(!enabled || control == Control::StaticTextDevicePlugIn) << ControlName(control);
    EXPECT_EQ(s.state.FlashRegion.length, 0x0123);
    EXPECT_TRUE(panel.focusRequests.empty());

    SelectMode(s, ExtDownload);
    EXPECT_TRUE(s.link.ActiveDevice);
    EXPECT_EQ(s.state.FlashRegion.length, 0x0123);
    EXPECT_EQ(s.state.Mode, BootLoader);  // the command keeps the mode it started in

    s.state.CommandRunning = false;
    // The scan that follows the command makes up for what was held back, so the controls come back
    // without a new plug event.
    OnDeviceChange(s);  // the idle state follows the panel again
    EXPECT_TRUE(panel.isEnabled(Control::ButtonDownload));
}

TEST_F(Discovery, DeviceRemovalDuringACommandEndsTheWaitAtOnce) {
    s.state.CommandRunning = true;
    // The burner accepts the request but sends no report, so the command would wait until its
    // timeout.
    const int id = ConnectBurner([](auto) { return std::vector<Bytes>{}; });
    // The removal is scheduled for 20 ms later and therefore falls inside the wait, which has to
    // keep processing events to notice it.
    pump.after(20, [&] { hid.unplug(id); });
    ReportPacket request;
    request.setCommand(CmdInit);
    const std::uint32_t start = pump.tickMs();
    EXPECT_EQ(SendReportCommand(s, request), -1);
    // Staying well below 100 ms shows that the removal ended the wait. No "No Response!" line is
    // logged either, since the log stays empty.
    EXPECT_LT(pump.tickMs() - start, 100u);
    EXPECT_TRUE(panel.log.empty());
    EXPECT_EQ(panel.lastResult(), "No Device.");
}

// Unlike most tests here, this one does not call OnDeviceChange: the notice has to reach it
// through the event queue. Before the events are processed, nothing has been acquired.
TEST_F(Discovery, AttachControllerRoutesDeviceChanges) {
    FakeDevice d;
    d.info = DeviceInfoFor(s.link.DeviceTable[0]);
    hid.plug(d);  // queues the change notice
    EXPECT_FALSE(s.link.ActiveDevice);
    pump.processEvents();
    EXPECT_TRUE(s.link.ActiveDevice);
}

}  // namespace
}  // namespace tq::test
