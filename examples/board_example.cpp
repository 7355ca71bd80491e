// Builds a realistic board by itself and takes it down the whole road: profile
// steps, layout, host result, decode, then a timeline for trace viewers, a
// summary of where the cycles went and a picture of the board's memory.
//
// Usage: korv_board_example TRACE.json [--tiles N] [--phases N]
//            [--faster OPERATION=PERCENT] [--slower-tile N=PERCENT]
//
// --faster and --slower-tile run the same board with a change, for a second
// profile to compare with the first: OPERATION's steps take PERCENT % fewer
// cycles, physical tile N's compute PERCENT % more.

#include "board_stages.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view usage =
    "usage: korv_board_example TRACE.json [--tiles N (1..1472)] [--phases N (2..)]\n"
    "                          [--faster OPERATION=PERCENT (0..100)]\n"
    "                          [--slower-tile N=PERCENT (0..1000)]\n";

// What --help prints to standard output, the usage line first.
constexpr std::string_view help =
    "\n"
    "Builds a board of profiled tiles, writes its timeline to TRACE.json for a trace\n"
    "viewer and its saved profile beside it (TRACE.korvprof), and prints a summary\n"
    "of where the cycles went and of its memory.\n"
    "\n"
    "  TRACE.json                 the Trace Event Format document to write\n"
    "  --tiles N                  tiles on the board (default 1472)\n"
    "  --phases N                 phases of the program (default 200)\n"
    "  --faster OPERATION=PERCENT OPERATION's steps take PERCENT % fewer cycles\n"
    "  --slower-tile N=PERCENT    physical tile N computes PERCENT % longer\n"
    "  -h, --help                 print this help and exit\n";

// Asked for with -h or --help anywhere on the command line.
bool asks_help(std::span<char* const> arguments) {
    return std::ranges::any_of(arguments, [](std::string_view argument) {
        return argument == "-h" || argument == "--help";
    });
}

template <class T>
T parse_number(std::string_view text, T low, T high) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        throw std::invalid_argument("not a number in range: " + std::string(text));
    }
    return value;
}

// "NAME=NUMBER", split at the last '=' (an operation's name may hold one).
std::pair<std::string_view, std::uint32_t> parse_change(std::string_view text, std::uint32_t most) {
    const std::size_t equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw std::invalid_argument("expected NAME=PERCENT: " + std::string(text));
    }
    return {text.substr(0, equals), parse_number<std::uint32_t>(text.substr(equals + 1), 0, most)};
}

korv_example::BoardOptions parse_options(std::span<char* const> arguments) {
    korv_example::BoardOptions options;
    bool have_path = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "--tiles" && has_value) {
            options.tiles = parse_number<std::uint16_t>(arguments[++i], 1, 1472);
        } else if (argument == "--phases" && has_value) {
            options.phases = parse_number<std::size_t>(arguments[++i], 2, 1'000'000);
        } else if (argument == "--faster" && has_value) {
            const auto [operation, percent] = parse_change(arguments[++i], 100);
            options.change.faster_operation = operation;
            options.change.faster_percent = percent;
        } else if (argument == "--slower-tile" && has_value) {
            const auto [tile, percent] = parse_change(arguments[++i], 1000);
            options.change.slower_tile = parse_number<std::uint16_t>(tile, 0, 1471);
            options.change.slower_percent = percent;
        } else if (!argument.starts_with("--") && !have_path) {
            options.trace_path = argument;
            have_path = true;
        } else {
            throw std::invalid_argument("unexpected argument: " + std::string(argument));
        }
    }
    if (!have_path) {
        throw std::invalid_argument("no trace file named");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char* const> arguments = std::span<char* const>(argv, static_cast<std::size_t>(argc)).subspan(1);
    if (asks_help(arguments)) {
        std::cout << usage << help << std::flush;
        return std::cout ? EXIT_SUCCESS : 1;
    }
    korv_example::BoardOptions options;
    try {
        options = parse_options(arguments);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n' << usage;
        return 2;
    }
    try {
        const korv_package::ProfileReport report = korv_example::run_timeline_stages(options, std::cout);
        korv_example::run_summary_stage(report, std::cout);
        const auto memory = korv_example::run_memory_stages(options, std::cout);
        korv_example::run_store_stage(options, report, memory, std::cout);
    } catch (const std::exception& error) {
        std::cerr << "korv_board_example: " << error.what() << '\n';
        return 1;
    }
    return EXIT_SUCCESS;
}
