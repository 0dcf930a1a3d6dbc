#include <cstdlib>
#include <initializer_list>

#include "platform/desktop.h"

namespace tq {

bool HasDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace tq
