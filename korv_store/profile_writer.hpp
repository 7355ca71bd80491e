#pragma once

// Writes a saved profile's rows (internal to korv_store).

#include "sqlite_connection.hpp"

#include <korv_store/saved_profile.hpp>

namespace korv_store::detail {

// Creates the schema in `connection`, an empty database, and writes
// `profile` into it, all in one transaction. Texts are interned by views
// into `profile`, which must outlive the call: the board is never copied.
// Raises SqliteFailure when SQLite refuses.
void write_profile(Connection& connection, const SavedProfile& profile);

}  // namespace korv_store::detail
