#pragma once

// A plain-text report of where a profiled run's cycles went
// (korv_analysis::summarize_profile works the figures out).

#include <korv_analysis/profile_summary.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <iosfwd>

namespace korv_view {

korv_runtime::Result<void> write_profile_summary(const korv_analysis::ProfileSummary& summary, std::ostream& out,
                                                 std::size_t top = 10);

}  // namespace korv_view
