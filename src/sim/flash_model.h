#pragma once
// The 64 KiB flash of a simulated chip.  It behaves like NOR flash: an erase sets bytes to
// 0xFF, programming can only clear bits.  A fresh chip is erased except for the factory
// calibration block at 0xFFC4..0xFFCF, which lies inside the last 4 KiB erase block and is
// lost to a block erase like any other byte (protecting it is the host tool's job).

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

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

    /// Loads a raw 65536-byte image.  A missing file means a factory-fresh chip (true);
    /// a file of another size or one that cannot be read gives false and changes nothing.
    bool LoadFlash(const std::filesystem::path& path);

    /// Saves the raw image atomically (a temporary file in the same folder, then a rename).
    bool SaveFlash(const std::filesystem::path& path) const;

  private:
    std::array<std::uint8_t, kSize> bytes_{};
    CalibrationBlock factoryCp_{};
};

}  // namespace tq::sim
