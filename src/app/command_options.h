#pragma once
// What the operator chose for one command, taken once when it starts: the window reads its
// controls (the lock-out set keeps them still while the command runs), the command line its
// arguments.  The command works from this value alone, never from the controls.

#include <optional>
#include <string>

namespace tq {

struct CommandOptions {
    /// The Download command's HEX file; none: the default file from the command line, else
    /// the open-file dialog asks.
    std::optional<std::string> file;
    bool verify = false;          ///< "Verify": compare the flash after the write
    bool verifyOnly = false;      ///< "Verify Only": no erase and no write
    bool i2cMode = true;          ///< "I2C Mode": the bus the init selects
    bool clearParameter = false;  ///< "Clear Parameter": On Board erases the parameter area too
    bool showDetail = false;      ///< "Show Detail": every differing byte of a verify
    /// "Change CP LDO": the LDO-1.8 trim code to program into the calibration block (255 when
    /// the voltage entered is no valid one); none when the LDO is kept.
    std::optional<int> ldoTrimCode;
};

}  // namespace tq
