// Loads a saved profile from the input's bytes, as a file. Whatever the bytes,
// loading gives a profile or one of the documented errors naming the path,
// never a crash; and a profile that loads saves and loads again to the same
// records. The seed corpus holds small valid files and damaged ones (a table
// dropped, a value out of its field's range), which the fuzzer flips and cuts.

#include <korv_store/saved_profile.hpp>

#include <stdlib.h>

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

// A private directory for the files, removed when the fuzzer exits.
const std::filesystem::path& scratch_directory() {
    static const std::filesystem::path directory = [] {
        std::string name = (std::filesystem::temp_directory_path() / "saved_profile_fuzzer_XXXXXX").string();
        check(::mkdtemp(name.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_directory(), ignored);
        });
        return std::filesystem::path(name);
    }();
    return directory;
}

bool is_documented_error(const std::string& message, const std::string& path) {
    return message.starts_with("cannot open " + path + ": ") || message == path + " is not a korv profile" ||
           (message.starts_with(path + " has profile format version ") &&
            message.ends_with("; this library reads version 1")) ||
           message.starts_with(path + " is damaged: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path input = scratch_directory() / "input.korvprof";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(static_cast<bool>(file));
    }
    const korv_runtime::Result<korv_store::SavedProfile> loaded = korv_store::load_profile(input);
    if (!loaded) {
        check(is_documented_error(loaded.error().message(), input.string()));
        return 0;
    }
    const std::filesystem::path again = scratch_directory() / "again.korvprof";
    check(korv_store::save_profile(again, *loaded).has_value());
    const korv_runtime::Result<korv_store::SavedProfile> reloaded = korv_store::load_profile(again);
    check(reloaded.has_value() && *reloaded == *loaded);
    return 0;
}
