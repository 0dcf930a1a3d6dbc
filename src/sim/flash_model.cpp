#include "sim/flash_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace tq::sim {

FlashModel::FlashModel(const CalibrationBlock& factoryCp) : factoryCp_(factoryCp) {
    ResetToFactory();
}

void FlashModel::ResetToFactory() {
    bytes_.fill(0xFF);
    std::copy(factoryCp_.begin(), factoryCp_.end(), bytes_.begin() + kCpAddress);
}

void FlashModel::Erase(std::uint32_t address, std::uint32_t length) {
    if (address >= kSize) return;
    const std::uint32_t end =
        std::min<std::uint32_t>(kSize, address + std::min<std::uint32_t>(length, kSize));
    std::fill(bytes_.begin() + address, bytes_.begin() + end, std::uint8_t{0xFF});
}

void FlashModel::Program(std::uint16_t address, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        bytes_[static_cast<std::uint16_t>(address + i)] &= data[i];
}

void FlashModel::Read(std::uint16_t address, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bytes_[static_cast<std::uint16_t>(address + i)];
}

bool FlashModel::LoadFlash(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
        ResetToFactory();
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> buf(kSize + 1);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) != kSize) return false;
    std::copy(buf.begin(), buf.begin() + kSize, bytes_.begin());
    return true;
}

bool FlashModel::SaveFlash(const std::filesystem::path& named) const {
    // A link is written through: its target is replaced and the link stays.
    std::error_code notThere, linkError;
    const std::filesystem::path path = std::filesystem::is_symlink(named, notThere)
                                           ? std::filesystem::weakly_canonical(named, linkError)
                                           : named;
    if (linkError) return false;
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(kSize));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    }
    return true;
}

}  // namespace tq::sim
