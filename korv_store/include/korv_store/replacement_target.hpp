#pragma once

// Where a file written by replacement (a new file renamed over the old one)
// lands when its path is a symbolic link: on the file the link points to,
// which the rename then replaces, so that the link stays a link, as writing
// through it in place would leave it.

#include <filesystem>
#include <system_error>

namespace korv_store {

// `path` itself, or, where it is a symbolic link, the path the chain of
// links ends at (each relative target read from its link's directory),
// existing or not. On a chain of more than 40 links (a loop) or a link that
// cannot be read, sets `error` and gives an empty path.
std::filesystem::path replacement_target(const std::filesystem::path& path, std::error_code& error);

}  // namespace korv_store
