#pragma once

// Where a command writes: standard output for "-", otherwise a file that is
// replaced atomically, so that a failed or interrupted command leaves no
// partial file behind and an existing file as it was.

#include "fd_streambuf.hpp"

#include <korv_runtime/error.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace korv_cli {

class Output {
public:
    // "-": standard output. An existing device or pipe (/dev/null, a FIFO):
    // written in place. Any other path: a temporary file in the target's
    // directory, renamed over the target by commit(); for a symbolic link,
    // the target is the file it points to, and the link stays. Errors:
    // "cannot write TARGET: REASON".
    static korv_runtime::Result<std::unique_ptr<Output>> open(const std::string& target);

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Output(Output&&) = delete;
    Output& operator=(Output&&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~Output();

    std::ostream& stream() noexcept { return stream_; }
    // "standard output" or the target path, for messages and the progress line.
    const std::string& name() const noexcept { return name_; }
    const std::atomic<std::uint64_t>& bytes_written() const noexcept { return buffer_.bytes_written(); }
    // True while commit() flushes a temporary file to disk.
    const std::atomic<bool>& syncing() const noexcept { return syncing_; }

    // Ends the output once the writer returned `written`. A failed write of
    // the descriptor is reported with its reason ("cannot write NAME: No
    // space left on device") ahead of the writer's own message; a failed
    // writer is returned as it is. Otherwise the data is flushed and, for a
    // temporary file, synced, given the mode of a new file (0666 less the
    // umask) and renamed over the target.
    korv_runtime::Result<void> commit(const korv_runtime::Result<void>& written = {});

private:
    Output(int fd, std::string name, std::filesystem::path target, std::filesystem::path temporary);

    korv_runtime::Error failure(int error) const;
    korv_runtime::Result<void> finish_file();

    int fd_;
    std::string name_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing in place
    bool open_ = true;                 // fd_ still ours to close (never standard output)
    bool committed_ = false;
    std::atomic<bool> syncing_{false};
    FdStreambuf buffer_;
    std::ostream stream_;
};

}  // namespace korv_cli
