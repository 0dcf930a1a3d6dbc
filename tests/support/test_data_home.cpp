// Set before any test runs: the production records that the tool keeps by default go into
// the build tree, never into the user's own database.

#include "support/system_env.h"

namespace {

const bool kDataHomeSet = [] {
    tq::test::SetEnv("XDG_DATA_HOME", TQ_TEST_DATA_HOME);
    return true;
}();

}  // namespace
