#pragma once

// An output stream buffer over a file descriptor that remembers why a write
// failed (the errno), which a std::ofstream forgets, and counts what reached
// the descriptor, for the progress line.

#include <array>
#include <atomic>
#include <cstdint>
#include <streambuf>

namespace korv_cli {

class FdStreambuf : public std::streambuf {
public:
    explicit FdStreambuf(int fd);
    FdStreambuf(const FdStreambuf&) = delete;
    FdStreambuf& operator=(const FdStreambuf&) = delete;
    FdStreambuf(FdStreambuf&&) = delete;
    FdStreambuf& operator=(FdStreambuf&&) = delete;
    ~FdStreambuf() override = default;  // the owner flushes and checks; a destructor cannot report

    // The errno of the first failed write; 0 while every write succeeded.
    int error() const noexcept { return error_; }
    // Bytes handed to the descriptor so far; safe to read from another thread.
    const std::atomic<std::uint64_t>& bytes_written() const noexcept { return written_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    bool drain();
    bool write_all(const char* data, std::size_t count);

    int fd_;
    int error_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::array<char, std::size_t{1} << 16U> buffer_{};
};

}  // namespace korv_cli
