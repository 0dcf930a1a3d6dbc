#pragma once
// Reads a fuzz input front to back, one field after the other, so that seeds can be written
// by hand; once the input runs out every read gives 0, which keeps each run bounded and
// deterministic.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tq::fuzz {

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    [[nodiscard]] bool empty() const { return pos_ >= data_.size(); }

    std::uint8_t u8() { return empty() ? 0 : data_[pos_++]; }
    std::uint16_t u16() {
        const std::uint8_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint16_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    /// Fills out with the next bytes (zeros past the end).
    void fill(std::span<std::uint8_t> out) {
        for (auto& b : out) b = u8();
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace tq::fuzz
