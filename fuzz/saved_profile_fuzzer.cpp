// Loads a saved profile from the input's bytes, as a file. Whatever the bytes,
// loading gives a profile or one of the documented errors naming the path,
// never a crash; and a profile that loads saves and loads again to the same
// records. The readers that do not load the file agree with loading: for a
// file that loads, the streamed summary equals the summary and matrix of the
// loaded report (errors included), the info and the memory profile equal the
// loaded ones; for one that does not, the summary or the memory profile
// fails with load_profile's error. The seed corpus holds small valid files
// and damaged ones (a table dropped, a value out of its field's range), which
// the fuzzer flips and cuts.

#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>
#include <korv_view/phase_tile_cycles.hpp>
#include <korv_view/profile_summary.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// This process's files, removed after each input (a crash leaves them for
// a look).
std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("saved_profile_fuzzer_" + std::to_string(::getpid()) + "_" + name + ".korvprof");
}

bool is_documented_error(const std::string& message, const std::string& path) {
    return message.starts_with("cannot open " + path + ": ") || message == path + " is not a korv profile" ||
           (message.starts_with(path + " has profile format version ") &&
            message.ends_with("; this library reads version 1")) ||
           message.starts_with(path + " is damaged: ");
}

// The streamed summary against the loaded report's.
bool summaries_agree(const std::filesystem::path& path, const korv_store::SavedProfile& loaded) {
    const auto streamed = korv_store::summarize_saved_profile(path);
    if (!loaded.report) {
        return !streamed && streamed.error().message() == path.string() + " holds no profile report";
    }
    const auto summary = korv_view::summarize_profile(*loaded.report);
    const auto cycles = korv_view::phase_tile_cycles(*loaded.report);
    if (!summary) {
        return !streamed && streamed.error() == summary.error();
    }
    return streamed && cycles && streamed->summary == *summary && streamed->cycles == *cycles &&
           streamed->labels == loaded.labels;
}

// A file that does not load: the readers of the report's tables or of the
// memory profile's meet the damage that loading met.
bool damage_agrees(const std::filesystem::path& path, const korv_runtime::Error& error) {
    const auto streamed = korv_store::summarize_saved_profile(path);
    if (!streamed && streamed.error() == error) {
        return true;
    }
    const auto memory = korv_store::load_profile_memory(path);
    return !memory && memory.error() == error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path input = scratch_file("input");
    static const std::filesystem::path again = scratch_file("again");
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(static_cast<bool>(file));
    }
    const korv_runtime::Result<korv_store::SavedProfile> loaded = korv_store::load_profile(input);
    if (!loaded) {
        check(is_documented_error(loaded.error().message(), input.string()));
        check(damage_agrees(input, loaded.error()));
    } else {
        check(summaries_agree(input, *loaded));
        const auto info = korv_store::read_profile_info(input);
        check(info.has_value() && *info == korv_store::profile_info(*loaded));
        const auto memory = korv_store::load_profile_memory(input);
        check(memory.has_value() && memory->labels == loaded->labels && memory->memory == loaded->memory);
        check(korv_store::save_profile(again, *loaded).has_value());
        const korv_runtime::Result<korv_store::SavedProfile> reloaded = korv_store::load_profile(again);
        check(reloaded.has_value() && *reloaded == *loaded);
    }
    std::error_code ignored;
    std::filesystem::remove(input, ignored);
    std::filesystem::remove(again, ignored);
    return 0;
}
