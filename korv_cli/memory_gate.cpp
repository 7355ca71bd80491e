/*
 * Decides whether a peak is over a percentage limit, in whole numbers only, and words the verdict
 * lines. Both sides of the comparison are multiplied out in 128 bits instead of divided, so no
 * rounding can tip a case at the boundary. The fit verdict uses that comparison directly; the
 * growth verdict takes its decision from the slowdown gate's rule and only phrases the result.
 */
#include "memory_gate.hpp"

#include <string_view>

namespace korv_cli {
// Helpers named apart from the slowdown gate's, which a unity build puts
// beside these.
namespace {

__extension__ using Wide = unsigned __int128;

constexpr std::string_view passed = "memory check passed: ";
constexpr std::string_view failed = "memory check FAILED: ";

std::uint64_t ten_to_the(unsigned exponent) noexcept {
    // Exponents up to 19 fit: 10^19 is still below 2^64, 10^20 is not.
    std::uint64_t power = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        power *= 10;
    }
    return power;
}

}  // namespace

// 3060 of 4000 against 76.5 (scaled 765, one decimal) compares 3060 * 100 * 10 = 3060000 with 765
// * 4000 = 3060000: not above.
bool above_allowed_share(std::uint64_t peak, std::uint64_t size, Percentage limit) noexcept {
    // peak * 100 * 10^decimals < 2^64 * 10^19 < 2^128; scaled * size < 2^128.
    return Wide{peak} * 100 * ten_to_the(limit.decimals) > Wide{limit.scaled} * size;
}

std::string fit_verdict(const std::optional<GatedTile>& fullest, std::uint64_t size, Percentage limit) {
    const std::string allowed = ", allowed " + percentage_text(limit) + " %";
    if (!fullest) {
        return std::string(passed) + "the memory profile has no tiles" + allowed;
    }
    const bool over = above_allowed_share(fullest->peak_live_bytes, size, limit);
    std::string text(over ? failed : passed);
    text += "logical tile " + std::to_string(fullest->logical_tile) + " (physical " +
            std::to_string(fullest->physical_tile) + ") peaks at ";
    if (size == 0) {
        text += std::to_string(fullest->peak_live_bytes) + " bytes of an empty window";
    } else {
        text += share_beside_limit(fullest->peak_live_bytes, size, limit, 1) + " % of the window (" +
                std::to_string(fullest->peak_live_bytes) + " of " + std::to_string(size) + " bytes)";
    }
    return text + allowed;
}

std::string growth_verdict(std::uint64_t before, std::uint64_t after, Percentage limit) {
    std::string change = "fullest peak ";
    // A change relative to 0 has no percentage, so the byte counts stand alone.
    if (before == 0) {
        change += "0 -> " + std::to_string(after) + " bytes (before is 0)";
    } else {
        change += percent_beside_limit(before, after, limit) + " % of before (" + std::to_string(before) + " -> " +
                  std::to_string(after) + " bytes)";
    }
    return std::string(slower_than_allowed(before, after, limit) ? failed : passed) + change + ", allowed +" +
           percentage_text(limit) + " %";
}

}  // namespace korv_cli
