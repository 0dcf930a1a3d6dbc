#include "session/device_session.h"

#include <utility>

#include "link/discovery.h"

namespace tq {

void OpenSession(Session& session, SessionSetup setup) {
    AppState& st = session.state;
    session.link.DeviceTable = std::move(setup.deviceTable);
    session.link.UnlockKey = std::move(setup.unlockKey);
    st.Mode = setup.mode;
    session.link.RetriesBusyDevice = setup.retriesBusyDevice;
    session.link.ActiveDevice.reset();
    AttachController(session);
}

void StartSession(Session& session) {
    session.state.Started = true;
    OnDeviceChange(session);
}

void CloseSession(Session& session) {
    if (session.hid != nullptr) {
        // Empty handlers go in before the device is released.
        session.hid->setDeviceChangeHandler({});
        session.hid->setDeviceDataHandler({});
    }
    session.link.ActiveDevice.reset();
}

}  // namespace tq
