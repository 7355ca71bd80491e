// Reads the info of a saved profile from the input's bytes without loading
// it, and loads it. For a file that loads, the info equals the loaded
// profile's. For one that does not, reading the info may still succeed (the
// damage lies in tables it does not read) or fail with one of loading's
// errors; it never fails on a file that loads.

#include "fuzz_checks.hpp"
#include "saved_file.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_info_fuzzer");
    file.write(data, size);
    const auto info = korv_store::read_profile_info(file.path());
    const auto loaded = korv_store::load_profile(file.path());
    if (!loaded) {
        check(info || korv_fuzz::is_load_error(info.error().message(), file.path()));
    } else {
        check(info && *info == korv_store::profile_info(*loaded));
    }
    return 0;
}
