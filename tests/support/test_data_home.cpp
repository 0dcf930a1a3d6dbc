// Set before any test runs: the production records that the tool keeps by default go into
// the build tree, never into the user's own database.

#include <cstdlib>

namespace {

const bool kDataHomeSet = [] {
    setenv("XDG_DATA_HOME", TQ_TEST_DATA_HOME, 1);
    return true;
}();

}  // namespace
