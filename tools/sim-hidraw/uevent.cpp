/*
 * Builds a device event as one datagram and delivers it to the monitor sockets found in a
 * directory. UeventMessage joins the properties into one block and puts a binary header with
 * hashes before it; SendUevent passes the finished bytes on without looking inside. Delivery is
 * best effort: no failure is reported to the caller, and one unreachable socket does not stop the
 * rest.
 */
#include "uevent.h"

#include <arpa/inet.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tq::simhidraw {
namespace {

// The device manager's monitor header: "libudev" and a magic number, then where the
// properties are and the hashes that the monitors' socket filters compare (in network order).
struct MonitorHeader {
    // Seven letters and a NUL, then eight 32-bit fields: 40 bytes without padding. The receivers
    // expect this layout, so neither order nor widths may change.
    char prefix[8];
    std::uint32_t magic;
    std::uint32_t headerSize;
    std::uint32_t propertiesOffset;
    std::uint32_t propertiesLength;
    std::uint32_t subsystemHash;
    std::uint32_t devtypeHash;
    std::uint32_t tagBloomHigh;
    std::uint32_t tagBloomLow;
};
constexpr std::uint32_t kMonitorMagic = 0xFEEDCAFE;

// MurmurHash2 (32-bit, seeded with the length): the hash the monitors' filters use.
std::uint32_t Hash32(const std::string& text) {
    constexpr std::uint32_t m = 0x5BD1E995;
    std::size_t len = text.size();
    std::uint32_t h = static_cast<std::uint32_t>(len);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // Whole four-byte blocks come first: "hidraw" mixes "hidr" here and leaves "aw" for the
    // switch, while "usb" skips the loop.
    while (len >= 4) {
        std::uint32_t k;
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    // The cases fall through so that the single multiplication in case 1 serves one, two or three
    // leftover bytes.
    switch (len) {
        case 3:
            h ^= static_cast<std::uint32_t>(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= static_cast<std::uint32_t>(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= data[0];
            h *= m;
            break;
        default:
            break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

}  // namespace

std::vector<char> UeventMessage(const UeventRecord& record, unsigned long long seqnum) {
    std::string properties;
    auto add = [&](const std::string& name, const std::string& value) {
        properties += name + "=" + value;
        properties += '\0';
    };
    add("ACTION", record.action);
    add("DEVPATH", record.devpath);
    add("SUBSYSTEM", record.subsystem);
    add("SEQNUM", std::to_string(seqnum));
    if (!record.devname.empty()) add("DEVNAME", record.devname);
    if (!record.devtype.empty()) add("DEVTYPE", record.devtype);
    // Appended as given: a name already added above would appear twice.
    for (const auto& [name, value] : record.properties) add(name, value);

    // Zeroed, so that the tag fields, and the type hash of a record without devtype, stay 0.
    MonitorHeader header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(kMonitorMagic);
    // Sizes and offsets stay in host byte order; only the magic and the hashes are converted.
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = static_cast<std::uint32_t>(properties.size());
    header.subsystemHash = htonl(Hash32(record.subsystem));
    if (!record.devtype.empty()) header.devtypeHash = htonl(Hash32(record.devtype));
    std::vector<char> message(sizeof header + properties.size());
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, properties.data(), properties.size());
    return message;
}

void SendUevent(const std::string& rootDir, const std::vector<char>& message) {
    glob_t found{};
    // Finding no socket also ends here: with no monitor listening there is nobody to tell.
    if (::glob((rootDir + "/event[0-9]*").c_str(), GLOB_NOSORT, nullptr, &found) != 0) {
        ::globfree(&found);
        return;
    }
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, found.gl_pathv[i], sizeof address.sun_path - 1);
        // Non-blocking, so that a monitor with a full queue misses the message instead of stalling
        // the sender.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            (void)!::send(fd, message.data(), message.size(), 0);
        } else if (errno == ECONNREFUSED) {
            // A program that has ended left its socket behind.
            ::unlink(address.sun_path);
        }
        ::close(fd);
    }
    ::globfree(&found);
}

}  // namespace tq::simhidraw
