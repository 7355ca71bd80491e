#pragma once

// Ctrl-C while a command runs: the progress line is cleared, "korv:
// interrupted" printed and the program exits with status 130 (128 + SIGINT),
// as shells report an interrupted command. A temporary output file is
// removed first, so that the target is left as it was. SIGTERM and SIGHUP
// get the same cleanup and then end the program as they would have.

#include <string_view>

namespace korv_cli {

// Installs the handlers; once, before any thread starts.
void handle_interrupts();

// The temporary file an interrupt removes (a path that must stay valid
// until replaced), or nullptr for none.
void remove_on_interrupt(const char* path) noexcept;

// Writes `text` to standard error as the progress line, which is on the
// screen afterwards when `shown`. The write and the interrupt's clearing of
// the line exclude each other: once an interrupt has cleared the line, no
// thread draws it again, and this returns false.
bool write_progress_line(std::string_view text, bool shown) noexcept;

}  // namespace korv_cli
