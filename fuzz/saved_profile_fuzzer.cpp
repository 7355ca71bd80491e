// Loads a saved profile from the input's bytes, as a file. Whatever the bytes,
// loading gives a profile or one of the documented errors naming the path,
// never a crash; and a profile that loads saves and loads again to the same
// records. The seed corpus holds small valid files and damaged ones (a table
// dropped, a value out of its field's range), which the fuzzer flips and cuts.

#include <korv_store/saved_profile.hpp>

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
    } else {
        check(korv_store::save_profile(again, *loaded).has_value());
        const korv_runtime::Result<korv_store::SavedProfile> reloaded = korv_store::load_profile(again);
        check(reloaded.has_value() && *reloaded == *loaded);
    }
    std::error_code ignored;
    std::filesystem::remove(input, ignored);
    std::filesystem::remove(again, ignored);
    return 0;
}
