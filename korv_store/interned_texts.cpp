/*
 * Gives texts and metadata lists dense ids from 0 and inserts their rows when they are first seen.
 * A list's rows name texts by id, so MetadataListIds passes names and values through the caller's
 * TextIds before it looks the list up. List keys are built from those ids, so the same TextIds has
 * to be passed on each call.
 */
#include "interned_texts.hpp"

#include "value_encoding.hpp"

#include <cstddef>

namespace korv_store::detail {

TextIds::TextIds(const Connection& connection)
    : insert_(connection, "INSERT INTO text_data(text_id, value) VALUES(?1, ?2)") {}

std::uint64_t TextIds::operator()(std::string_view text) {
    // The size is taken before the insertion, so ids run 0, 1, 2 without gaps.
    const auto [found, inserted] = ids_.try_emplace(text, ids_.size());
    if (inserted) {
        bind_integer(insert_.get(), 1, found->second);
        bind_bytes(insert_.get(), 2, text);
        insert_.run();
    }
    return found->second;
}

MetadataListIds::MetadataListIds(const Connection& connection)
    : insert_(connection, "INSERT INTO metadata_data(list_id, position, name, value) VALUES(?1, ?2, ?3, ?4)") {}

std::optional<std::uint64_t> MetadataListIds::operator()(const std::vector<korv_package::ProfileMetadata>& list,
                                                         TextIds& texts) {
    if (list.empty()) {
        return std::nullopt;
    }
    key_.clear();
    const auto append = [&](std::uint64_t id) {
        // Eight bytes for each id keep neighbours apart: ids 1, 23 and 12, 3 give different keys.
        for (unsigned shift = 0; shift < 64; shift += 8) {
            key_.push_back(static_cast<char>(id >> shift));
        }
    };
    for (const korv_package::ProfileMetadata& entry : list) {
        append(texts(entry.name));
        append(texts(entry.value));
    }
    if (const auto found = ids_.find(std::string_view(key_)); found != ids_.end()) {
        return found->second;
    }
    const std::uint64_t id = ids_.size();
    for (std::size_t position = 0; position < list.size(); ++position) {
        bind_integer(insert_.get(), 1, id);
        bind_integer(insert_.get(), 2, position);
        bind_integer(insert_.get(), 3, texts(list[position].name));
        bind_integer(insert_.get(), 4, texts(list[position].value));
        insert_.run();
    }
    ids_.emplace(key_, id);
    return id;
}

}  // namespace korv_store::detail
