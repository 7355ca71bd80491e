#include "interruption.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <string_view>

namespace korv_cli {
namespace {

constexpr int standard_error = 2;
constexpr std::array<int, 3> handled_signals{SIGINT, SIGTERM, SIGHUP};

std::atomic<const char*> pending_temporary{nullptr};
std::atomic<bool> progress_line_shown{false};

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// Only async-signal-safe calls: a plain write, unlink, _exit.
void write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t wrote = ::write(standard_error, text.data(), text.size());
        if (wrote <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

extern "C" void on_interrupt(int signal) {
    if (const char* path = pending_temporary.exchange(nullptr)) {
        ::unlink(path);
    }
    if (progress_line_shown.exchange(false)) {
        write_all("\r\x1b[K");
    }
    if (signal == SIGINT) {
        write_all("korv: interrupted\n");
        ::_exit(128 + SIGINT);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void handle_interrupts() {
    for (const int signal : handled_signals) {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        for (const int other : handled_signals) {
            sigaddset(&action.sa_mask, other);  // one cleanup at a time
        }
        sigaction(signal, &action, nullptr);
    }
}

void remove_on_interrupt(const char* path) noexcept { pending_temporary.store(path); }

void set_progress_line_shown(bool shown) noexcept { progress_line_shown.store(shown); }

}  // namespace korv_cli
