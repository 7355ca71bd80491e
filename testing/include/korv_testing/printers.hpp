/*
 * Declares the printers GoogleTest calls when it shows a value of these types, and defines the one
 * for results. GoogleTest finds a PrintTo by argument-dependent lookup, so each overload has to
 * stay in the namespace of the type it prints. A test needs these declarations in view where it
 * compares such values; otherwise GoogleTest falls back to its generic printing.
 */
#pragma once

// GoogleTest printers, so that a failed check shows records field by field.

#include <korv_analysis/memory_summary.hpp>
#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/profile_boundary.hpp>

#include <gtest/gtest-printers.h>

#include <iosfwd>
#include <type_traits>

namespace korv_package {
void PrintTo(const ProfileMetadata& entry, std::ostream* out);
void PrintTo(const ProfileStep& step, std::ostream* out);
void PrintTo(const CycleSample& sample, std::ostream* out);
void PrintTo(const TileProfile& tile, std::ostream* out);
void PrintTo(const ProfileReport& report, std::ostream* out);
}  // namespace korv_package

namespace korv_package::memory_profile {
void PrintTo(const MemoryRegion& region, std::ostream* out);
}  // namespace korv_package::memory_profile

namespace korv_analysis {
void PrintTo(const TileMemorySummary& tile, std::ostream* out);
void PrintTo(const LivenessPoint& point, std::ostream* out);
void PrintTo(const PeakRegion& region, std::ostream* out);
void PrintTo(const TilePeak& peak, std::ostream* out);
void PrintTo(const CategoryMemory& category, std::ostream* out);
void PrintTo(const NameMemory& name, std::ostream* out);
void PrintTo(const MemorySummary& summary, std::ostream* out);
}  // namespace korv_analysis

namespace korv_runtime {
void PrintTo(const Error& error, std::ostream* out);
void PrintTo(const ProfileBoundary& boundary, std::ostream* out);

// A Result prints its value or its error (found by argument-dependent lookup through Error).
template <class T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    // The error case comes first because a result without a value must not be dereferenced. A void
    // result has nothing to dereference, so the compile-time branch keeps that expression out of
    // its instantiation. Other values go back through GoogleTest, which picks the printer for T,
    // such as the ProfileReport overload above.
    if (!result.has_value()) {
        PrintTo(result.error(), out);
    } else if constexpr (std::is_void_v<T>) {
        *out << "success";
    } else {
        *out << ::testing::PrintToString(*result);
    }
}
}  // namespace korv_runtime
