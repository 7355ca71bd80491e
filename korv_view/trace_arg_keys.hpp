#pragma once

// The keys of a trace event's "args" (internal to korv_view): four fixed
// fields, then one key per metadata entry. An entry whose name, as written
// (ill-formed UTF-8 repaired), is already a key is keyed by the first of
// "name#2", "name#3", ... not yet taken, so no entry is lost and no key
// repeats.

#include <korv_package/profile_step.hpp>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korv_view::detail {

inline constexpr std::array<std::string_view, 4> fixed_trace_arg_keys = {"kernel", "local_index", "phase", "epoch"};

// Reused from step to step, so that its memory follows the largest step,
// not the report.
class TraceArgKeys {
public:
    // The key of each entry of `metadata`, in order; valid until the next call
    // and while `metadata` lives.
    std::span<const std::string_view> assign(std::span<const korv_package::ProfileMetadata> metadata);

private:
    bool names_are_keys(std::span<const korv_package::ProfileMetadata> metadata);
    void assign_unique(std::span<const korv_package::ProfileMetadata> metadata);

    std::vector<std::string_view> keys_;
    std::vector<std::string_view> sorted_;
    // Only for steps whose names repeat or need repair.
    std::vector<std::string> made_;
    std::unordered_set<std::string_view> taken_;
    std::unordered_map<std::string_view, std::size_t> next_suffix_;
};

}  // namespace korv_view::detail
