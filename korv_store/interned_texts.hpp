#pragma once

// Interning for the writer (internal to korv_store): each distinct text gets
// one text_data row and each distinct metadata list one run of metadata_data
// rows, the first time it is seen. Keys are views into the caller's records,
// so interning copies no text.

#include "sqlite_connection.hpp"

#include <korv_package/profile_step.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korv_store::detail {

class TextIds {
public:
    explicit TextIds(const Connection& connection);

    // The id of `text`, written to text_data when new. `text` must stay
    // alive while this object does.
    std::uint64_t operator()(std::string_view text);

private:
    Statement insert_;
    std::unordered_map<std::string_view, std::uint64_t> ids_;
};

class MetadataListIds {
public:
    explicit MetadataListIds(const Connection& connection);

    // The id of `list`, written to metadata_data when new; no id for an
    // empty list.
    std::optional<std::uint64_t> operator()(const std::vector<korv_package::ProfileMetadata>& list, TextIds& texts);

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };

    Statement insert_;
    // A list's key: the text ids of its names and values, in order, as bytes.
    std::unordered_map<std::string, std::uint64_t, KeyHash, std::equal_to<>> ids_;
    std::string key_;
};

}  // namespace korv_store::detail
