/*
 * Shows a single status line on stderr while work runs, redrawn by a background thread and erased
 * at the end. The constructor starts the thread, which sleeps through an initial delay and then
 * draws every 200 ms until the destructor stops it. The figures are atomics owned by the caller
 * and read through pointers, so they must outlive the Progress object; a null pointer leaves its
 * figure out. The mutex guards the stop flag, and the condition variable cuts a sleep short so
 * that the destructor need not wait for the next redraw.
 */
#include "progress.hpp"

#include "interruption.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

namespace korv_cli {
namespace {

// Room for `done` * 100, which overflows 64 bits once `done` passes about 1.8e17.
__extension__ using Wide = unsigned __int128;

constexpr int standard_error = 2;
constexpr auto redraw_every = std::chrono::milliseconds(200);

// One decimal, rounded half up: "3.0", "120.4".
std::string tenths(std::uint64_t value, std::uint64_t unit) {
    // Counts in tenths of the unit, with half a tenth added before the division: 2,950,000 bytes
    // in units of 1,000,000 give 30, printed as "3.0".
    const std::uint64_t rounded = (value * 10 + unit / 2) / unit;
    return std::to_string(rounded / 10) + '.' + std::to_string(rounded % 10);
}

// Columns of the terminal on stderr; a line any longer would wrap and the
// next carriage return would no longer reach its start.
std::size_t terminal_columns() {
    winsize size{};
    if (::ioctl(standard_error, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace

bool progress_wanted(bool quiet) { return !quiet && ::isatty(standard_error) == 1; }

std::chrono::milliseconds progress_delay() {
    const char* setting = std::getenv("KORV_PROGRESS_DELAY_MS");  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    if (setting != nullptr) {
        const std::string_view text(setting);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number: "200ms" stops at the 'm' and falls back to one second,
        // as a number too large for `unsigned` does. "0" is valid and asks for a line at once.
        if (error == std::errc{} && end == text.data() + text.size() && !text.empty()) {
            return std::chrono::milliseconds(value);
        }
    }
    return std::chrono::seconds(1);
}

Progress::Progress(bool enabled, std::string what, ProgressFigures figures)
    : what_(std::move(what)), figures_(figures) {
    if (!enabled) {
        return;
    }
    const std::chrono::milliseconds delay = progress_delay();
    // Drawn by the constructing thread before the other one exists, so no lock is needed.
    if (delay.count() == 0) {
        draw();  // at once, so that even the shortest work shows its line
    }
    thread_.emplace([this, delay] { run(delay); });
}

Progress::~Progress() {
    if (!thread_) {
        return;
    }
    {
        // Changed under the mutex, so that the thread cannot miss the notification between testing
        // the flag and going to sleep. The lock ends before join(), because the thread needs the
        // mutex to wake up and return.
        const std::scoped_lock lock(mutex_);
        stop_ = true;
    }
    stop_requested_.notify_one();
    thread_->join();
    // Read after join(), when no other thread can still draw.
    if (drawn_) {
        write_progress_line("\r\x1b[K", false);
    }
}

void Progress::run(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // Work that ends within the delay stops here and shows no line.
    if (stop_requested_.wait_for(lock, delay, [this] { return stop_; })) {
        return;
    }
    while (true) {
        draw();
        if (stop_requested_.wait_for(lock, redraw_every, [this] { return stop_; })) {
            return;
        }
    }
}

void Progress::draw() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    std::string line = what_ + ": ";
    // While syncing, the row percentage gives way to this word.
    if (figures_.syncing != nullptr && figures_.syncing->load(std::memory_order_relaxed)) {
        line += "syncing, ";
    } else if (figures_.rows_done != nullptr && figures_.rows != nullptr) {
        const std::uint64_t rows = figures_.rows->load(std::memory_order_relaxed);
        if (rows != 0) {
            // Capped at `rows`, so that the percentage cannot pass 100.
            const std::uint64_t done = std::min(figures_.rows_done->load(std::memory_order_relaxed), rows);
            // Whole percents, rounded down: 100 % only once every row is read.
            line += std::to_string(static_cast<std::uint64_t>((Wide{done} * 100) / rows)) +
                    " % of rows, ";
        }
    }
    if (figures_.bytes != nullptr) {
        line += tenths(figures_.bytes->load(std::memory_order_relaxed), 1'000'000) + " MB, ";
    }
    line += tenths(static_cast<std::uint64_t>(elapsed.count()), 1000) + " s";
    const std::size_t columns = terminal_columns();
    if (line.size() >= columns) {
        // One column stays free so that the cursor does not wrap: with 80 columns, a line of 100
        // bytes loses its first 21 and keeps 79.
        line.erase(0, line.size() - (columns - 1));  // keep the figures, cut the name's start
    }
    // The escape sequence clears what a longer previous line left to the right.
    write_progress_line("\r" + line + "\x1b[K", true);
    drawn_ = true;
}

}  // namespace korv_cli
