/*
 * Fetches the raw report descriptor of a device node, through one of three bodies chosen at build
 * time: hidapi, hidraw ioctls on Linux, or a stub that fails with ENOTSUP. The first two open the
 * node just for this read and close it before returning. The outcome travels in errorNumber, and
 * bytes stays empty on failure.
 */
#include "hid/hidapi/descriptor_source.h"

#include <cerrno>

#if defined(TQ_HAVE_HID_GET_REPORT_DESCRIPTOR)
#include <hidapi.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tq::hid {

#if defined(TQ_HAVE_HID_GET_REPORT_DESCRIPTOR)

DescriptorRead ReadReportDescriptor(const std::string& path) {
    DescriptorRead result;
    // A failed hidapi call need not set errno, so it is cleared first; if it is still 0, ENODEV or
    // EIO stands in, because 0 would mean success to the caller.
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        result.errorNumber = errno != 0 ? errno : ENODEV;
        return result;
    }
    result.bytes.resize(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
    const int n = hid_get_report_descriptor(device, result.bytes.data(), result.bytes.size());
    if (n < 0) {
        result.errorNumber = errno != 0 ? errno : EIO;
        result.bytes.clear();
    } else {
        result.bytes.resize(static_cast<std::size_t>(n));
    }
    hid_close(device);
    return result;
}

#elif defined(__linux__)

DescriptorRead ReadReportDescriptor(const std::string& path) {
    DescriptorRead result;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        result.errorNumber = errno;
        return result;
    }
    int size = 0;
    hidraw_report_descriptor descriptor{};
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        result.errorNumber = errno;
    } else if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        result.errorNumber = EPROTO;
    } else {
        // The kernel copies as many bytes as this field asks for, so it must be set before the
        // second ioctl.
        descriptor.size = static_cast<__u32>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
            result.errorNumber = errno;
        } else {
            result.bytes.assign(descriptor.value, descriptor.value + descriptor.size);
        }
    }
    ::close(fd);
    return result;
}

#else

DescriptorRead ReadReportDescriptor(const std::string&) {
    // Neither hidraw nor a hidapi that hands out descriptors: capabilities stay unknown.
    return DescriptorRead{{}, ENOTSUP};
}

#endif

}  // namespace tq::hid
