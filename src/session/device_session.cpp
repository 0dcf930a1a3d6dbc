#include "session/device_session.h"

#include <utility>

#include "link/discovery.h"

namespace tq {

void OpenSession(Session& session, SessionSetup setup) {
    AppState& st = session.state;
    st.DeviceTable = std::move(setup.deviceTable);
    st.UnlockKey = std::move(setup.unlockKey);
    st.Mode = setup.mode;
    st.RetriesBusyDevice = setup.retriesBusyDevice;
    st.ActiveDevice.reset();
    AttachController(session);
}

void StartSession(Session& session) {
    session.state.FormReady = true;
    HidCtrlDeviceChange(session);
}

void CloseSession(Session& session) {
    if (session.hid != nullptr) {
        session.hid->setDeviceChangeHandler({});
        session.hid->setDeviceDataHandler({});
    }
    session.state.ActiveDevice.reset();
}

}  // namespace tq
