#include "counter_timeline.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

namespace korv_view::detail {

korv_runtime::Result<void> check_report(const korv_package::ProfileReport& report) {
    std::vector<std::uint32_t> physical_tiles;
    physical_tiles.reserve(report.tiles.size());
    for (const korv_package::TileProfile& tile : report.tiles) {
        physical_tiles.push_back(tile.physical_tile);
    }
    return check_board(report.clock_hz, physical_tiles);
}

korv_runtime::Result<void> check_board(std::uint64_t clock_hz, std::span<const std::uint32_t> physical_tiles) {
    if (clock_hz == 0) {
        return std::unexpected(korv_runtime::Error("profile clock rate is zero"));
    }
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(physical_tiles.size());
    for (const std::uint32_t tile : physical_tiles) {
        if (!seen.insert(tile).second) {
            return std::unexpected(korv_runtime::Error("profile report lists physical tile " + std::to_string(tile) +
                                                       " twice"));
        }
    }
    return {};
}

std::vector<std::uint64_t> tile_origins(const korv_package::ProfileReport& report, std::span<const std::size_t> tiles) {
    std::vector<std::optional<std::uint32_t>> first_counters(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const korv_package::TileProfile& tile = report.tiles.at(tiles[i]);
        if (!tile.samples.empty()) {
            first_counters[i] = tile.samples.front().start_cycle;
        }
    }
    return tile_origins(first_counters);
}

std::vector<std::uint64_t> tile_origins(std::span<const std::optional<std::uint32_t>> first_counters) {
    // Signed offsets from the reference tile's first counter; each fits in 32
    // bits, so shifting them by the smallest never overflows.
    std::vector<std::int64_t> offsets(first_counters.size(), 0);
    std::optional<std::uint32_t> reference;
    std::int64_t earliest = 0;
    for (std::size_t i = 0; i < first_counters.size(); ++i) {
        const std::optional<std::uint32_t>& counter = first_counters[i];
        if (!counter) {
            continue;
        }
        if (!reference) {
            reference = counter;
        }
        const auto difference = static_cast<std::uint32_t>(counter.value() - reference.value());
        offsets[i] = static_cast<std::int32_t>(difference);
        earliest = std::min(earliest, offsets[i]);
    }
    std::vector<std::uint64_t> origins(first_counters.size(), 0);
    for (std::size_t i = 0; i < first_counters.size(); ++i) {
        if (first_counters[i]) {
            origins[i] = static_cast<std::uint64_t>(offsets[i] - earliest);
        }
    }
    return origins;
}

Nanoseconds cycles_to_ns(std::uint64_t cycles, std::uint64_t clock_hz) noexcept {
    constexpr std::uint64_t ns_per_second = 1'000'000'000;
    // round(c * 1e9 / f) with halves up is floor((2 * c * 1e9 + f) / (2 * f)).
    // 64-bit arithmetic serves while the numerator fits, as it does for
    // realistic clocks and runs; 128 bits serve for every input.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (clock_hz <= max / 4 && cycles <= (max / 2 - clock_hz) / ns_per_second / 2) {
        return (2 * cycles * ns_per_second + clock_hz) / (2 * clock_hz);
    }
    const Nanoseconds numerator = Nanoseconds{2} * cycles * ns_per_second + clock_hz;
    return numerator / (Nanoseconds{2} * clock_hz);
}

namespace {

template <class Unsigned>
char* write_microseconds(Unsigned ns, char* out) noexcept {
    // Digits of ns, least significant first, at least four so that the
    // integer part has one digit.
    char digits[max_microseconds_text];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<unsigned>(ns % 10));
        ns /= 10;
    } while (ns != 0 || count < 4);
    while (count > 3) {
        *out++ = digits[--count];
    }
    *out++ = '.';
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// The same for 64 bits, two digits per division: a trace writes one of
// these per event.
char* write_microseconds_64(std::uint64_t ns, char* out) noexcept {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const std::uint64_t whole = ns / 1000;
    const auto thousandths = static_cast<unsigned>(ns % 1000);
    char digits[24];  // the whole microseconds, from the end
    char* at = digits + sizeof digits;
    std::uint64_t left = whole;
    while (left >= 100) {
        const auto pair = static_cast<unsigned>(left % 100);
        left /= 100;
        at -= 2;
        at[0] = pairs[2 * pair];
        at[1] = pairs[(2 * pair) + 1];
    }
    if (left >= 10) {
        at -= 2;
        at[0] = pairs[2 * left];
        at[1] = pairs[(2 * left) + 1];
    } else {
        *--at = static_cast<char>('0' + left);
    }
    const auto length = static_cast<std::size_t>(digits + sizeof digits - at);
    std::memcpy(out, at, length);
    out += length;
    *out++ = '.';
    *out++ = static_cast<char>('0' + thousandths / 100);
    *out++ = pairs[(2 * (thousandths % 100))];
    *out++ = pairs[(2 * (thousandths % 100)) + 1];
    return out;
}

}  // namespace

char* microseconds_text(Nanoseconds ns, char* out) noexcept {
    // Every realistic time fits in 64 bits, whose division by 10 is a
    // multiplication; 128-bit division is a library call per digit.
    if (ns <= std::numeric_limits<std::uint64_t>::max()) {
        return write_microseconds_64(static_cast<std::uint64_t>(ns), out);
    }
    return write_microseconds(ns, out);
}

}  // namespace korv_view::detail
