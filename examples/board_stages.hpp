#pragma once

// The stages of korv_board_example. Each prints what it made and how long it
// took to `log`, and throws std::runtime_error when a step fails.

#include "synthetic_board.hpp"

#include <korv_package/memory_profile.hpp>
#include <korv_package/profile_report.hpp>
#include <korv_runtime/executable_graph.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <ostream>
#include <utility>

namespace korv_example {

struct BoardOptions {
    std::filesystem::path trace_path;  // the trace; the other files are written beside it
    std::uint16_t tiles = 1472;
    std::size_t phases = 200;
    BoardChange change;  // none: the usual run
};

// Runs `stage`, then prints "<name>: <milliseconds> ms" to `log`; returns
// what `stage` returns.
template <class Stage>
decltype(auto) timed(std::ostream& log, const char* name, Stage&& stage) {
    const auto start = std::chrono::steady_clock::now();
    struct Report {
        std::ostream& log;
        const char* name;
        std::chrono::steady_clock::time_point start;
        Report(std::ostream& to, const char* stage, std::chrono::steady_clock::time_point began)
            : log(to), name(stage), start(began) {}
        Report(const Report&) = delete;
        Report& operator=(const Report&) = delete;
        Report(Report&&) = delete;
        Report& operator=(Report&&) = delete;
        ~Report() {
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            log << "  " << name << ": " << took.count() << " ms\n";
        }
    } report{log, name, start};
    return std::forward<Stage>(stage)();
}

// Profile steps for every tile, their layout, counters in a host result, the
// decode, and the trace written to `options.trace_path`.
korv_package::ProfileReport run_timeline_stages(const BoardOptions& options, std::ostream& log);

// The summary of where the cycles went.
void run_summary_stage(const korv_package::ProfileReport& report, std::ostream& log);

// The board's program as the runtime receives it: the synthetic board's
// schedule with the allocator's placement of every tensor a tile holds (the
// graph run_memory_stages profiles; the memory benchmark's board too).
korv_runtime::ExecutableGraph board_graph(const BoardOptions& options);

// The executable graph, its memory profile, the fullest tiles and the memory
// map beside the trace; returns the memory profile.
korv_package::memory_profile::MemoryProfile run_memory_stages(const BoardOptions& options, std::ostream& log);

// The saved profile, named after the trace (board.json: board.korvprof): the report, the memory
// profile and labels naming the example and its options.
void run_store_stage(const BoardOptions& options, const korv_package::ProfileReport& report,
                     const korv_package::memory_profile::MemoryProfile& memory, std::ostream& log);

}  // namespace korv_example
