#pragma once
// The 64 KiB flash of a simulated chip.  It behaves like NOR flash: an erase sets bytes to
// 0xFF, programming can only clear bits.  A fresh chip is erased except for the factory
// calibration block at 0xFFC4..0xFFCF, which lies inside the last 4 KiB erase block and is
// lost to a block erase like any other byte (protecting it is the host tool's job).  It may
// be kept in a file, written through as it changes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "sim/flash_file.h"

namespace tq::sim {

using CalibrationBlock = std::array<std::uint8_t, 12>;

class FlashModel {
  public:
    static constexpr std::size_t kSize = 0x10000;
    static constexpr std::uint16_t kCpAddress = 0xFFC4;
    /// The parameter area that the Clear Parameter erase clears: the data flash just below
    /// the program area (0x7800..0x7FFF, 16 pages of 128 bytes), where firmware keeps its
    /// settings.  It never includes the calibration block.
    static constexpr std::uint16_t kParameterAddress = 0x7800;
    static constexpr std::uint16_t kParameterSize = 0x0800;

    /// An erased chip with this factory calibration block.
    explicit FlashModel(const CalibrationBlock& factoryCp);
    ~FlashModel();
    FlashModel(FlashModel&&) noexcept;
    FlashModel& operator=(FlashModel&&) noexcept;

    /// Erased flash with the factory calibration block, as the chip left the factory.
    void ResetToFactory();

    /// Sets [address, address + length) to 0xFF; the part beyond 0xFFFF is ignored.
    void Erase(std::uint32_t address, std::uint32_t length);

    /// Programs data from address: each byte can only clear bits (flash &= data).  The
    /// address counter is 16 bits wide and wraps.
    void Program(std::uint16_t address, std::span<const std::uint8_t> data);

    /// Copies flash from address (wrapping) into out.
    void Read(std::uint16_t address, std::span<std::uint8_t> out) const;

    [[nodiscard]] std::span<std::uint8_t, kSize> bytes() { return bytes_; }
    [[nodiscard]] std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

    /// Keeps the flash in a file from now on (see sim/flash_file.h): the flash takes the
    /// file's bytes, or, when the file is missing, the file is created holding a factory-fresh
    /// chip and the flash is reset to one; every later Erase, Program and ResetToFactory is
    /// written through to it.  Changes made through bytes() are not.  False, with the reason in
    /// *error, when the file cannot be used; the flash and the file are then left as they were.
    bool KeepInFile(const std::filesystem::path& path, std::string* error);

    /// Why writing the flash file failed; empty while it has not, or without a file.  Once it
    /// has failed, nothing more is written to it.
    [[nodiscard]] std::string FileFailure() const;
    [[nodiscard]] bool FileFailed() const { return file_ && !file_->failed().empty(); }

    /// Syncs the flash file to the disk (once, at the end of a run).  True without a file;
    /// false, with the reason in *error, when the sync or any write-through failed.
    bool SyncFile(std::string* error);

  private:
    /// Writes [begin, end) through to the file, if there is one.
    void WriteThrough(std::size_t begin, std::size_t end);

    std::array<std::uint8_t, kSize> bytes_{};
    CalibrationBlock factoryCp_{};
    std::unique_ptr<FlashFile> file_;
};

}  // namespace tq::sim
