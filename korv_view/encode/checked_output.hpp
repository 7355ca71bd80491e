#pragma once

// One way for every writer of korv_view to meet a failing stream (internal
// to korv_view).

#include <korv_runtime/error.hpp>

#include <ios>
#include <ostream>

namespace korv_view::detail {

// Calls `write()` to write a whole document to `out`, then flushes it. Gives
// an error with `failure_message` when the stream has failed before, fails
// while writing, or fails to flush, whether it sets its state or throws; a
// stream set to throw fails as one that only sets its state.
template <class Write>
korv_runtime::Result<void> write_checked(std::ostream& out, const char* failure_message, Write write) {
    const auto failed = [&] { return std::unexpected(korv_runtime::Error(failure_message)); };
    if (!out) {
        return failed();
    }
    try {
        write();
        out.flush();
    } catch (const std::ios_base::failure&) {
        return failed();
    }
    if (!out) {
        return failed();
    }
    return {};
}

}  // namespace korv_view::detail
