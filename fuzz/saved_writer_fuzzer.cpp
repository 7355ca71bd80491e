// Saves a profile derived from the input (labels, a report, a memory profile,
// each possibly absent, with hostile texts and values at the edges) and loads
// it again: saving succeeds, the file loads to the same records, and its info
// equals the saved profile's.

#include "fuzz_checks.hpp"
#include "report_input.hpp"
#include "saved_file.hpp"

#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korv_fuzz::check;
    static const korv_fuzz::ScratchFile file("saved_writer_fuzzer");
    FuzzedDataProvider input(data, size);
    korv_store::SavedProfile profile;
    for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        profile.labels[korv_fuzz::hostile_text(input)] = korv_fuzz::hostile_text(input);
    }
    if (input.ConsumeBool()) {
        profile.report = korv_fuzz::report_from(input);
    }
    if (input.ConsumeBool()) {
        profile.memory = korv_fuzz::memory_from(input);
    }
    check(korv_store::save_profile(file.path(), profile).has_value());
    const auto loaded = korv_store::load_profile(file.path());
    check(loaded && *loaded == profile);
    const auto info = korv_store::read_profile_info(file.path());
    check(info && *info == korv_store::profile_info(profile));
    return 0;
}
