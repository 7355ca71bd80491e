#include <korv_store/saved_profile.hpp>

namespace korv_store {

korv_runtime::Result<void> save_profile(const std::filesystem::path& path, const SavedProfile&) {
    return std::unexpected(korv_runtime::Error("cannot write " + path.string() + ": not built yet"));
}

korv_runtime::Result<SavedProfile> load_profile(const std::filesystem::path& path) {
    return std::unexpected(korv_runtime::Error("cannot open " + path.string() + ": not built yet"));
}

}  // namespace korv_store
