// Loads a saved profile from the input's bytes, as a file. Whatever the
// bytes, loading gives a profile or one of the documented errors naming the
// path, never a crash. (The readers that do not load are checked against
// loading by their own targets, saving by the writer's.)

#include "fuzz_checks.hpp"
#include "saved_file.hpp"

#include <korv_store/saved_profile.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korv_fuzz::ScratchFile file("saved_load_fuzzer");
    file.write(data, size);
    const auto loaded = korv_store::load_profile(file.path());
    korv_fuzz::check(loaded || korv_fuzz::is_load_error(loaded.error().message(), file.path()));
    return 0;
}
