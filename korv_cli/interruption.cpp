#include "interruption.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string_view>

namespace korv_cli {
namespace {

constexpr int standard_error = 2;
constexpr std::array<int, 3> handled_signals{SIGINT, SIGTERM, SIGHUP};

// The progress line: hidden, on the screen, being written by some thread, or
// cleared by an interrupt for good.
enum LineState : int { Hidden, Shown, Drawing, Interrupted };

std::atomic<const char*> pending_temporary{nullptr};
std::atomic<int> line_state{LineState::Hidden};

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

// Only async-signal-safe calls: a plain write, unlink, _exit.
void write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t wrote = ::write(standard_error, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;  // the line is a courtesy; losing it is no failure
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Holds the handled signals back from this thread while it lives, so that a
// thread in the middle of the progress line is never the one interrupted.
class HandledSignalsBlocked {
public:
    HandledSignalsBlocked() noexcept {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : handled_signals) {
            sigaddset(&blocked, signal);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~HandledSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked(HandledSignalsBlocked&&) = delete;
    HandledSignalsBlocked& operator=(HandledSignalsBlocked&&) = delete;

private:
    sigset_t previous_{};
};

// Takes the line from every writer for good, waiting out one that is writing
// it now (on another thread: this one's signals are blocked while it writes).
// True when the line was on the screen.
bool take_line() noexcept {
    int state = line_state.load();
    while (true) {
        if (state == Drawing) {
            state = line_state.load();
        } else if (line_state.compare_exchange_weak(state, Interrupted)) {
            return state == Shown;
        }
    }
}

extern "C" void on_interrupt(int signal) {
    if (const char* path = pending_temporary.exchange(nullptr)) {
        ::unlink(path);
    }
    if (take_line()) {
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

bool write_progress_line(std::string_view text, bool shown) noexcept {
    const HandledSignalsBlocked blocked;
    int state = line_state.load();
    do {
        if (state == Interrupted) {
            return false;
        }
    } while (!line_state.compare_exchange_weak(state, Drawing));
    write_all(text);
    line_state.store(shown ? Shown : Hidden);
    return true;
}

}  // namespace korv_cli
