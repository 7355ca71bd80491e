#pragma once

// The fuzz input as a saved profile on disk, and the errors the readers of
// saved profiles document.

#include "sqlite_heap.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace korv_fuzz {


// A file of this process's (in TMPDIR), rewritten for each input and removed
// when the process ends well; a crash leaves it for a look.
class ScratchFile {
public:
    explicit ScratchFile(const char* name)
        : path_(std::filesystem::temp_directory_path() /
                (std::string(name) + "_" + std::to_string(::getpid()) + ".korvprof")) {}
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ScratchFile(ScratchFile&&) = delete;
    ScratchFile& operator=(ScratchFile&&) = delete;
    ~ScratchFile() { remove(); }

    const std::filesystem::path& path() const { return path_; }

    // The file holds exactly `data`.
    void write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file) {
            std::abort();
        }
    }

    void remove() const {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

// One of load_profile's errors for the file at `path`.
inline bool is_load_error(const std::string& message, const std::filesystem::path& path) {
    const std::string p = path.string();
    return message.starts_with("cannot open " + p + ": ") || message == p + " is not a korv profile" ||
           (message.starts_with(p + " has profile format version ") &&
            message.ends_with("; this library reads version 1")) ||
           message.starts_with(p + " is damaged: ");
}

}  // namespace korv_fuzz
