#include <korv_view/profile_comparison.hpp>

namespace korv_view {

korv_runtime::Result<void> write_profile_comparison(const ProfileComparison&, std::ostream&, std::size_t) {
    return std::unexpected(korv_runtime::Error("not built yet"));
}

}  // namespace korv_view
