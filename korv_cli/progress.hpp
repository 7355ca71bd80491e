#pragma once

// The progress line: while long work runs (loading a profile, writing an
// export), one line on stderr, redrawn in place, says what is being done and
// how far it is ("writing board.json: 120.4 MB, 3.0 s"), and is cleared when
// the work ends. Only on a terminal, and only after the work has taken
// progress_delay(); never on standard output.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korv_cli {

// Whether a progress line may be shown: stderr is a terminal and --quiet was not given.
bool progress_wanted(bool quiet);

// How long work runs before its line appears: KORV_PROGRESS_DELAY_MS (whole
// milliseconds; 0 draws at once, which the tests use), else one second.
std::chrono::milliseconds progress_delay();

// What the line shows beside the elapsed time, each read while the work runs
// (each must outlive the Progress): "41 % of rows, 120.4 MB, 3.0 s", and
// "syncing, 254.1 MB, 3.2 s" once the data is written and being flushed to
// disk.
struct ProgressFigures {
    const std::atomic<std::uint64_t>* bytes = nullptr;
    // The share rows_done / rows, once rows is above 0.
    const std::atomic<std::uint64_t>* rows_done = nullptr;
    const std::atomic<std::uint64_t>* rows = nullptr;
    const std::atomic<bool>* syncing = nullptr;
};

class Progress {
public:
    // Shows nothing unless `enabled`.
    Progress(bool enabled, std::string what, ProgressFigures figures = {});
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    Progress(Progress&&) = delete;
    Progress& operator=(Progress&&) = delete;
    // Stops and clears the line, if one was drawn.
    ~Progress();

private:
    void draw();
    void run(std::chrono::milliseconds delay);

    std::string what_;
    ProgressFigures figures_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable stop_requested_;
    bool stop_ = false;
    bool drawn_ = false;
    std::optional<std::jthread> thread_;
};

}  // namespace korv_cli
