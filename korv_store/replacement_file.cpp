#include "replacement_file.hpp"

#include <korv_store/replacement_target.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace korv_store::detail {

namespace {

[[noreturn]] void raise_errno() {
    throw std::system_error(errno, std::generic_category());
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

// The most links followed, as Linux's own limit for a path (MAXSYMLINKS).
constexpr int most_links = 40;

std::filesystem::path resolved(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::path path = korv_store::replacement_target(target, error);
    if (error) {
        throw std::system_error(error);
    }
    return path;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target) {
    if (target.native().find('\0') != std::string::npos) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    }
    if (target.filename().empty()) {
        throw std::system_error(std::make_error_code(std::errc::is_a_directory));
    }
    target_ = resolved(target);
    std::random_device device;
    std::mt19937_64 random((std::uint64_t{device()} << 32U) ^ device());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".korvprof-%016llx.tmp", static_cast<unsigned long long>(random()));
        path_ = directory_of(target_) / name;
        // O_EXCL: a name nobody else holds. Mode 0666: the kernel applies the
        // umask, as for any new file.
        descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            return;
        }
        if (errno != EEXIST) {
            raise_errno();
        }
    }
    raise_errno();
}

ReplacementFile::~ReplacementFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!committed_) {
        ::unlink(path_.c_str());
    }
}

void ReplacementFile::commit() {
    if (::fsync(descriptor_) != 0) {
        raise_errno();
    }
    if (::close(descriptor_) != 0) {
        descriptor_ = -1;
        raise_errno();
    }
    descriptor_ = -1;
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        raise_errno();
    }
    committed_ = true;
    // The rename is durable once the directory is flushed. The new file is
    // complete and in place by now, so a directory that cannot be flushed
    // (some file systems refuse) does not turn the save into a failure.
    const int directory = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

}  // namespace korv_store::detail

namespace korv_store {

std::filesystem::path replacement_target(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::filesystem::path current = path;
    for (int links = 0; links <= detail::most_links; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;  // a file, or nothing yet: the write creates it there
        }
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

}  // namespace korv_store
