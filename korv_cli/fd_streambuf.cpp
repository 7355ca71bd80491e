/*
 * Collects output in a fixed buffer and passes it to the descriptor when the buffer fills, on a
 * flush, or directly for large blocks. Every path ends in write_all, which records the first
 * error; from then on all writes fail without touching the descriptor. The owner must flush before
 * checking error(), since bytes may still be pending.
 */
#include "fd_streambuf.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace korv_cli {

FdStreambuf::FdStreambuf(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

bool FdStreambuf::write_all(const char* data, std::size_t count) {
    if (error_ != 0) {
        return false;
    }
    // A write may accept only part of the data, so the loop continues from where it stopped.
    while (count > 0) {
        const ssize_t wrote = ::write(fd_, data, count);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        if (wrote == 0) {  // never for a regular file or a pipe; stop rather than spin
            error_ = EIO;
            return false;
        }
        const auto done = static_cast<std::size_t>(wrote);
        data += done;
        count -= done;
        written_.fetch_add(done, std::memory_order_relaxed);
    }
    return true;
}

bool FdStreambuf::drain() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    const bool written = write_all(pbase(), pending);
    // The buffer is emptied even after a failure; the recorded error tells of the loss.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written;
}

FdStreambuf::int_type FdStreambuf::overflow(int_type ch) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FdStreambuf::xsputn(const char* data, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
        // Pending bytes go first to keep the order. With 65000 buffered, 1000 more do not fit in
        // the remaining 536.
        if (!drain()) {
            return 0;
        }
        if (size >= buffer_.size()) {  // as large as the buffer: no point copying it
            return write_all(data, size) ? count : 0;
        }
    }
    std::memcpy(pptr(), data, size);
    pbump(static_cast<int>(size));
    return count;
}

int FdStreambuf::sync() { return drain() ? 0 : -1; }

}  // namespace korv_cli
