#pragma once

// Ctrl-C while a command runs: the progress line is cleared, "korv:
// interrupted" printed and the program exits with status 130 (128 + SIGINT),
// as shells report an interrupted command. A temporary output file is
// removed first, so that the target is left as it was. SIGTERM and SIGHUP
// get the same cleanup and then end the program as they would have.

namespace korv_cli {

// Installs the handlers; once, before any thread starts.
void handle_interrupts();

// The temporary file an interrupt removes (a path that must stay valid
// until replaced), or nullptr for none.
void remove_on_interrupt(const char* path) noexcept;

// Whether the progress line is on the screen, for an interrupt to clear.
void set_progress_line_shown(bool shown) noexcept;

}  // namespace korv_cli
