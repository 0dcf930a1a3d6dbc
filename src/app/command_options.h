#pragma once
// What the operator chose for one command, taken once when it starts: the window reads its
// controls (the lock-out set keeps them still while the command runs), the command line its
// arguments.  The command works from this value alone, never from the controls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    /// The HEX file's bytes as read, and checked against its production job, before any device
    /// work: the download loads these and never reads the file again.  None: it reads the file.
    std::shared_ptr<const std::string> fileText;
    /// The SHA-256 of fileText, taken once as it was read ("": the download takes it).
    std::string fileSha256;
    /// The production job the run belongs to ("" for none), shown in the question.
    std::string jobName;
    /// The board's own serial number: its bytes are written into the image at address before
    /// the erase, and so are programmed and verified with the rest.
    struct SerialNumber {
        std::uint64_t number = 0;
        std::uint32_t address = 0;
        std::vector<std::uint8_t> bytes;
        /// The run id the store noted with the number, which the board's record carries.
        std::string runId;
    };
    std::optional<SerialNumber> serial;
};

}  // namespace tq
