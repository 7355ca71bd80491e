/*
 * Opens a command's destination and, for a regular or new file, builds the content under a
 * temporary name beside it. The caller writes to the stream and then calls commit(), which
 * flushes, picks the error to report, and has finish_file() sync, close and rename. The temporary
 * name is registered for removal on a signal from its creation until the rename or the destructor.
 * Two flags steer the cleanup: `open_` says whether the descriptor still has to be closed,
 * `committed_` whether the temporary file has become the target.
 */
#include "output_file.hpp"

#include "interruption.hpp"

#include <korv_store/replacement_target.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace korv_cli {
namespace {

using korv_runtime::Error;

constexpr int standard_output = 1;

// The temporary file is removed when a signal ends the program before commit.
void watch_signals(const std::filesystem::path& temporary) { remove_on_interrupt(temporary.c_str()); }

void unwatch_signals() { remove_on_interrupt(nullptr); }

// The umask can be read only by setting it, so it is set to 0 and put back at once. A umask of 022
// gives 0644.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666U & ~static_cast<unsigned>(mask));
}

}  // namespace

Output::Output(int fd, std::string name, std::filesystem::path target, std::filesystem::path temporary)
    : fd_(fd),
      name_(std::move(name)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      open_(fd != standard_output),
      buffer_(fd),
      stream_(&buffer_) {}

korv_runtime::Result<std::unique_ptr<Output>> Output::open(const std::string& target) {
    if (target == "-") {
        return std::unique_ptr<Output>(new Output(standard_output, "standard output", {}, {}));
    }
    const auto cannot_write = [&](int error) {
        return std::unexpected(Error("cannot write " + target + ": " + std::strerror(error)));
    };
    // Through a symbolic link: the file it points to is replaced, the link kept.
    std::error_code link_error;
    const std::filesystem::path path = korv_store::replacement_target(target, link_error);
    if (link_error) {
        return cannot_write(link_error.value());
    }
    struct stat status {};
    // A path that does not exist fails stat() and goes on to the temporary file, as a regular file
    // does.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            return cannot_write(EISDIR);
        }
        // A device or a pipe cannot be replaced by renaming, and must not be.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return cannot_write(errno);
        }
        return std::unique_ptr<Output>(new Output(fd, target, path, {}));
    }
    // The temporary file shares the target's directory because rename() cannot cross file systems:
    // "out/a.txt" gives "out/.a.txt.XXXXXX". mkostemp() overwrites the X's in place, hence the
    // writable copy ending in a null character.
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return cannot_write(errno);
    }
    std::unique_ptr<Output> output(new Output(fd, target, path, std::filesystem::path(name.data())));
    watch_signals(output->temporary_);
    return output;
}

Output::~Output() {
    if (open_) {
        ::close(fd_);
    }
    if (!temporary_.empty() && !committed_) {
        unwatch_signals();
        ::unlink(temporary_.c_str());
    }
}

Error Output::failure(int error) const { return Error("cannot write " + name_ + ": " + std::strerror(error)); }

korv_runtime::Result<void> Output::commit(const korv_runtime::Result<void>& written) {
    // Flushing comes first, since the last buffered bytes may be the ones that fail.
    stream_.flush();
    if (buffer_.error() != 0) {
        return std::unexpected(failure(buffer_.error()));
    }
    if (!written) {
        return written;
    }
    // The stream failed without an error number from the descriptor, so EIO stands for the reason.
    if (!stream_) {
        return std::unexpected(failure(EIO));
    }
    return finish_file();
}

korv_runtime::Result<void> Output::finish_file() {
    if (!open_) {
        return {};
    }
    if (!temporary_.empty()) {
        syncing_.store(true, std::memory_order_relaxed);
        // mkostemp() creates the file with mode 0600, so the usual mode is set here. The sync
        // comes before the rename, so that the target's name does not come to stand for data that
        // is not yet on disk.
        const bool synced = ::fchmod(fd_, new_file_mode()) == 0 && ::fsync(fd_) == 0;
        syncing_.store(false, std::memory_order_relaxed);
        if (!synced) {
            return std::unexpected(failure(errno));
        }
    }
    // Cleared before close(), so that the destructor does not close the descriptor a second time
    // when close() reports an error.
    open_ = false;
    if (::close(fd_) != 0) {
        return std::unexpected(failure(errno));
    }
    if (temporary_.empty()) {
        return {};
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return std::unexpected(failure(errno));
    }
    // Set only after the rename worked; on an earlier return the destructor still removes the
    // temporary file.
    committed_ = true;
    unwatch_signals();
    return {};
}

}  // namespace korv_cli
