#pragma once

// Opening a saved profile for reading (internal to korv_store): what every
// reader of a file shares, from the checks before the first row to the
// errors that name the path.

#include "sqlite_connection.hpp"

#include <korv_runtime/error.hpp>

#include <filesystem>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korv_store::detail {

// "BEFORE" PATH "AFTER".
korv_runtime::Error path_error(const std::filesystem::path& path, std::string_view before, std::string_view after);

// Opens `path` read-only, checks that it is a korv profile of this format
// version, and calls `read` with the connection inside one read transaction
// (every table read from the same snapshot). What `read` raises - Damaged,
// SqliteFailure, running out of memory - becomes the documented error naming
// the path: "cannot open PATH: REASON", "PATH is not a korv profile", "PATH
// has profile format version N; ...", "PATH is damaged: WHAT".
korv_runtime::Result<void> read_saved_file(const std::filesystem::path& path,
                                           const std::function<void(const Connection&)>& read);

// The documented error for the exception being handled (Damaged,
// SqliteFailure, running out of memory, ...) while reading `path`, as
// read_saved_file gives it. Only inside a catch block.
korv_runtime::Error current_read_error(const std::filesystem::path& path);

// The same for a `read` that gives what it read: that, or the error.
template <class Read, class Value = std::invoke_result_t<Read&, const Connection&>>
korv_runtime::Result<Value> read_saved(const std::filesystem::path& path, Read read) {
    Value value{};
    auto done = read_saved_file(path, [&](const Connection& connection) { value = read(connection); });
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return value;
}

}  // namespace korv_store::detail
