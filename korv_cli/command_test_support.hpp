#pragma once

// What the tests that run the `korv` binary share: a scratch directory for
// their files, the command itself, and a board large enough that reading or
// writing it takes a while.

#include "process_runner_test_support.hpp"

#include <korv_store/saved_profile.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korv_cli::testing {

// A new directory under the system's temporary one, removed with everything
// in it when this goes.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::string_view prefix);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ScratchDirectory(ScratchDirectory&&) = delete;
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// The bytes of the file at `path` ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// The names of the entries of `directory`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& directory);

// The korv under test with `arguments`.
ProcessResult run_korv(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

// `tiles` tiles of `samples` samples each, of 50 operations, 7 kernels and
// every kind, with a metadata entry a step and 20 regions a tile.
korv_store::SavedProfile many_samples_board(std::uint16_t tiles, std::uint32_t samples);

}  // namespace korv_cli::testing
