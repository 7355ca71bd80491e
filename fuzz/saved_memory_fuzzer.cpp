// Reads the memory profile of a saved profile from the input's bytes without
// its steps, and loads it. For a file that loads, the labels and the memory
// profile equal the loaded ones. For one that does not, the memory reader may
// still succeed (the damage lies in the report's tables) or fail with one of
// loading's errors; it never fails on a file that loads.

#include "fuzz_checks.hpp"
#include "saved_file.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_memory_fuzzer");
    file.write(data, size);
    const auto memory = korv_store::load_profile_memory(file.path());
    const auto loaded = korv_store::load_profile(file.path());
    if (!loaded) {
        check(memory || korv_fuzz::is_load_error(memory.error().message(), file.path()));
    } else {
        check(memory && memory->labels == loaded->labels && memory->memory == loaded->memory);
    }
    return 0;
}
