/*
 * Linear searches over a step's metadata list, used by scenarios to assert that an entry is
 * present or absent.
 */
#pragma once

// Metadata lookups for the scenarios' checks.

#include <korv_package/profile_step.hpp>

#include <algorithm>
#include <string_view>

namespace korv_runtime::tests {

// Name and value have to match within the same entry.
inline bool has_entry(const korv_package::ProfileStep& step, std::string_view name, std::string_view value) {
    return std::ranges::any_of(step.metadata, [&](const korv_package::ProfileMetadata& entry) {
        return entry.name == name && entry.value == value;
    });
}

// Ignores the value, which suits checks for absence.
inline bool has_name(const korv_package::ProfileStep& step, std::string_view name) {
    return std::ranges::any_of(step.metadata,
                               [&](const korv_package::ProfileMetadata& entry) { return entry.name == name; });
}

}  // namespace korv_runtime::tests
