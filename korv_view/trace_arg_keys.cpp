#include "trace_arg_keys.hpp"

#include "utf8.hpp"

#include <algorithm>

namespace korv_view::detail {

namespace {

// Beyond this many entries, sorting beats comparing every pair.
constexpr std::size_t pairwise_limit = 16;

bool is_well_formed(std::string_view text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return true;  // ASCII, as names mostly are
    }
    bool well_formed = true;
    for_each_utf8_run(text, [](std::string_view) {}, [&] { well_formed = false; });
    return well_formed;
}

std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_utf8_run(
        text, [&](std::string_view run) { out += run; }, [&] { out += replacement_character; });
    return out;
}

bool is_fixed_key(std::string_view name) {
    return std::ranges::find(fixed_trace_arg_keys, name) != fixed_trace_arg_keys.end();
}

}  // namespace

std::span<const std::string_view> TraceArgKeys::assign(std::span<const korv_package::ProfileMetadata> metadata) {
    if (!names_are_keys(metadata)) {
        assign_unique(metadata);
    }
    return keys_;
}

// The common case, checked without allocating once the scratch has grown:
// every name well-formed, none a fixed key, no two alike.
bool TraceArgKeys::names_are_keys(std::span<const korv_package::ProfileMetadata> metadata) {
    keys_.clear();
    for (const korv_package::ProfileMetadata& entry : metadata) {
        if (is_fixed_key(entry.name) || !is_well_formed(entry.name)) {
            return false;
        }
        keys_.emplace_back(entry.name);
    }
    if (keys_.size() <= pairwise_limit) {
        for (std::size_t i = 1; i < keys_.size(); ++i) {
            if (std::find(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(i), keys_[i]) !=
                keys_.begin() + static_cast<std::ptrdiff_t>(i)) {
                return false;
            }
        }
        return true;
    }
    sorted_.assign(keys_.begin(), keys_.end());
    std::ranges::sort(sorted_);
    return std::ranges::adjacent_find(sorted_) == sorted_.end();
}

void TraceArgKeys::assign_unique(std::span<const korv_package::ProfileMetadata> metadata) {
    keys_.clear();
    made_.clear();
    // Never reallocated below, so views of its strings stay valid: each entry
    // makes at most one repaired name and one suffixed key.
    made_.reserve(2 * metadata.size());
    taken_.clear();
    next_suffix_.clear();
    taken_.insert(fixed_trace_arg_keys.begin(), fixed_trace_arg_keys.end());
    for (const korv_package::ProfileMetadata& entry : metadata) {
        std::string_view name = entry.name;
        if (!is_well_formed(name)) {
            name = made_.emplace_back(repaired(name));
        }
        std::string_view key = name;
        if (taken_.contains(key)) {
            // Suffixes below the remembered one are taken already: the set only grows.
            std::size_t& suffix = next_suffix_.try_emplace(name, 2).first->second;
            std::string candidate;
            do {
                candidate.assign(name).append("#").append(std::to_string(suffix++));
            } while (taken_.contains(candidate));
            key = made_.emplace_back(std::move(candidate));
        }
        taken_.insert(key);
        keys_.push_back(key);
    }
}

}  // namespace korv_view::detail
