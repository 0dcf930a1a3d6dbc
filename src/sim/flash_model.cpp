/*
 * Holds the chip's flash in memory and mirrors it to a file once KeepInFile has attached one. Each
 * operation here that alters bytes_ does so first and then gives WriteThrough the range it
 * touched, so a new one must do the same or the file falls behind.
 */
#include "sim/flash_model.h"

#include <algorithm>

namespace tq::sim {

FlashModel::FlashModel(const CalibrationBlock& factoryCp) : factoryCp_(factoryCp) {
    ResetToFactory();
}

FlashModel::~FlashModel() = default;
FlashModel::FlashModel(FlashModel&&) noexcept = default;
FlashModel& FlashModel::operator=(FlashModel&&) noexcept = default;

void FlashModel::ResetToFactory() {
    bytes_.fill(0xFF);
    std::copy(factoryCp_.begin(), factoryCp_.end(), bytes_.begin() + kCpAddress);
    WriteThrough(0, kSize);
}

void FlashModel::Erase(std::uint32_t address, std::uint32_t length) {
    if (address >= kSize) return;
    // Capping length before the addition keeps the 32-bit sum from wrapping: address 0xFF00 with
    // length 0xFFFFFFFF gives 0x1FF00, which the outer min cuts to 0x10000.
    const std::uint32_t end =
        std::min<std::uint32_t>(kSize, address + std::min<std::uint32_t>(length, kSize));
    std::fill(bytes_.begin() + address, bytes_.begin() + end, std::uint8_t{0xFF});
    WriteThrough(address, end);
}

void FlashModel::Program(std::uint16_t address, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        bytes_[static_cast<std::uint16_t>(address + i)] &= data[i];
    // The address counter wraps: the part past 0xFFFF lands at 0.
    const std::size_t count = std::min(data.size(), kSize);
    // For 32 bytes at 0xFFF0, first is 16, so 0xFFF0..0xFFFF and then 0..0x0F are written. Without
    // a wrap the second range is empty and WriteThrough skips it.
    const std::size_t first = std::min(count, kSize - address);
    WriteThrough(address, address + first);
    WriteThrough(0, count - first);
}

void FlashModel::Read(std::uint16_t address, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bytes_[static_cast<std::uint16_t>(address + i)];
}

bool FlashModel::KeepInFile(const std::filesystem::path& path, std::string* error) {
    FlashModel fresh(factoryCp_);
    // Read into a separate array so that a failed Open leaves bytes_ untouched.
    std::array<std::uint8_t, kSize> contents{};
    auto file = FlashFile::Open(path, fresh.bytes_, contents, error);
    if (!file) return false;
    bytes_ = contents;
    file_ = std::move(file);
    return true;
}

std::string FlashModel::FileFailure() const {
    return file_ ? file_->failed() : std::string();
}

bool FlashModel::SyncFile(std::string* error) {
    return !file_ || file_->sync(error);
}

void FlashModel::WriteThrough(std::size_t begin, std::size_t end) {
    if (file_ && begin < end)
        file_->write(begin, std::span<const std::uint8_t>(bytes_.data() + begin, end - begin));
}

}  // namespace tq::sim
