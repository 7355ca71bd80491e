// Summarizes the memory profile of a saved profile from the input's bytes,
// streamed through its region rows, and compares it with summarize_memory of
// the memory profile loaded without the steps: the same summary, or the same
// error, for the fullest tile's peak and for a tile asked for by its
// physical number (the input's length picks which). The summary keeps the
// summary's invariants.

#include "fuzz_checks.hpp"
#include "memory_summary_checks.hpp"
#include "saved_file.hpp"

#include <korv_analysis/memory_summary.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The loaded memory profile, or none.
const korv_package::memory_profile::MemoryProfile* memory_of(
    const korv_runtime::Result<korv_store::SavedProfileMemory>& loaded) {
    if (!loaded.has_value()) {
        return nullptr;
    }
    const korv_store::SavedProfileMemory& read = *loaded;
    return read.memory ? &*read.memory : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_memory_summary_fuzzer");
    file.write(data, size);
    const auto loaded = korv_store::load_profile_memory(file.path());
    const korv_package::memory_profile::MemoryProfile* memory = memory_of(loaded);
    std::optional<std::uint16_t> asked;
    if (memory != nullptr && !memory->tiles.empty() && size % 3 != 0) {
        // A tile the profile holds, or (one time in four) one past the last.
        asked = size % 4 == 1 ? static_cast<std::uint16_t>(memory->tiles.back().physical_tile + 1)
                              : memory->tiles[size % memory->tiles.size()].physical_tile;
    }
    const auto streamed = korv_store::summarize_saved_memory(file.path(), asked);
    if (!loaded) {
        check(!streamed && streamed.error() == loaded.error());
        return 0;
    }
    if (memory == nullptr) {
        check(!streamed && streamed.error().message() == file.path().string() + " holds no memory profile");
        return 0;
    }
    const auto expected = korv_analysis::summarize_memory(*memory, asked);
    if (!expected) {
        check(!streamed && streamed.error() == expected.error());
        return 0;
    }
    check(streamed && streamed->labels == loaded->labels && streamed->summary == *expected);
    korv_fuzz::check_memory_summary(*memory, *expected);
    return 0;
}
