#pragma once

// GoogleTest printers, so that a failed check shows records field by field.

#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/profile_boundary.hpp>

#include <iosfwd>

namespace korv_package {
void PrintTo(const ProfileMetadata& entry, std::ostream* out);
void PrintTo(const ProfileStep& step, std::ostream* out);
}  // namespace korv_package

namespace korv_runtime {
void PrintTo(const Error& error, std::ostream* out);
void PrintTo(const ProfileBoundary& boundary, std::ostream* out);
}  // namespace korv_runtime
