// What the file of random_access_file.h is on every system: a descriptor of the C runtime,
// closed by close() (random_access_file_posix.cpp, random_access_file_windows.cpp).

#include "platform/random_access_file.h"

namespace tq {

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() {
    close();
}

}  // namespace tq
