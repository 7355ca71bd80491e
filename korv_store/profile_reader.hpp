#pragma once

// Reads a saved profile's rows back into records (internal to korv_store).

#include "sqlite_connection.hpp"

#include <korv_store/saved_profile.hpp>

namespace korv_store::detail {

// Reads the profile held by `connection` (opened by read_saved_file, which
// holds the read transaction), checking every value against its field and
// every row against the others. Raises Damaged for what does not fit,
// SqliteFailure when SQLite refuses.
SavedProfile read_profile(const Connection& connection);

}  // namespace korv_store::detail
