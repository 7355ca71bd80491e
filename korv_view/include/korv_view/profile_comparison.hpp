#pragma once

// A plain-text report of two runs side by side
// (korv_analysis::compare_profiles works the figures out).

#include <korv_analysis/profile_comparison.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <iosfwd>

namespace korv_view {

korv_runtime::Result<void> write_profile_comparison(const korv_analysis::ProfileComparison& comparison,
                                                    std::ostream& out, std::size_t top = 10);

}  // namespace korv_view
