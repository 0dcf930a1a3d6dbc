#include "platform/desktop.h"

namespace tq {

bool HasDesktop() {
    return true;
}

}  // namespace tq
