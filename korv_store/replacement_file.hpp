#pragma once

// A new file that replaces another atomically (internal to korv_store): it
// is created empty beside its target (for a symbolic link, the file the link
// points to, see replacement_target) under a unique name, filled by the
// caller, then flushed to disk and renamed over the target. Until then the
// target is untouched, and a replacement that is never committed is removed.

#include <filesystem>

namespace korv_store::detail {

class ReplacementFile {
public:
    // Creates the file in `target`'s directory, with the permissions a new
    // file gets there (0666 less the umask). Raises std::system_error.
    explicit ReplacementFile(const std::filesystem::path& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ReplacementFile(ReplacementFile&&) = delete;
    ReplacementFile& operator=(ReplacementFile&&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Flushes the file's contents to disk and renames it over the target.
    // Raises std::system_error, leaving the target untouched.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool committed_ = false;
};

}  // namespace korv_store::detail
