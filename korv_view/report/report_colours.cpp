/*
 * Turns shares and changes into one-byte palette indices, and builds the two palettes that those
 * indices point into. Both palettes have the same layout, the scale's entries followed by the two
 * fixed colours, so an index function must be paired with the palette of its own scale.
 */
#include "report_colours.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korv_view::detail {
namespace {

constexpr std::array<Rgb8, 9> yellow_to_red = {{{255, 255, 204},
                                                 {255, 237, 160},
                                                 {254, 217, 118},
                                                 {254, 178, 76},
                                                 {253, 141, 60},
                                                 {252, 78, 42},
                                                 {227, 26, 28},
                                                 {189, 0, 38},
                                                 {128, 0, 38}}};
constexpr std::array<Rgb8, 9> blue_to_red = {{{33, 102, 172},
                                               {67, 147, 195},
                                               {146, 197, 222},
                                               {209, 229, 240},
                                               {247, 247, 247},
                                               {253, 219, 199},
                                               {244, 165, 130},
                                               {214, 96, 77},
                                               {178, 24, 43}}};
constexpr Rgb8 absent_colour = {189, 189, 189};
constexpr Rgb8 background_colour = {255, 255, 255};

// Spreads the stops evenly over the scale and interpolates linearly between neighbours. Needs at
// least two stops, because the lower one is capped at size minus 2.
std::vector<Rgb8> palette_of(std::span<const Rgb8> stops) {
    std::vector<Rgb8> palette;
    palette.reserve(scale_steps + 3);
    for (std::size_t i = 0; i <= scale_steps; ++i) {
        // With nine stops, entry 30 lies at 30 / 200 * 8 = 1.2, a fifth of the way from the second
        // stop to the third.
        const double position = static_cast<double>(i) / scale_steps * static_cast<double>(stops.size() - 1);
        // The last entry lies exactly on the last stop; the cap makes it t = 1 from the stop
        // before, so that low + 1 stays in range.
        const auto low = std::min(static_cast<std::size_t>(position), stops.size() - 2);
        const double t = position - static_cast<double>(low);
        Rgb8 colour{};
        for (std::size_t c = 0; c < 3; ++c) {
            const double a = stops[low][c];
            const double b = stops[low + 1][c];
            colour[c] = static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
        }
        palette.push_back(colour);
    }
    // These two must follow the scale in this order to land on absent_index (201) and
    // background_index (202).
    palette.push_back(absent_colour);
    palette.push_back(background_colour);
    return palette;
}

}  // namespace

std::uint8_t sequential_index(double share) noexcept {
    if (!(share > 0)) {  // also NaN
        return 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::min(share, 1.0) * scale_steps));
}

std::uint8_t diverging_index(double change) noexcept {
    // clamp lets NaN through and lround has no defined result for it, so it takes the middle here.
    if (std::isnan(change)) {
        return scale_steps / 2;
    }
    const double clamped = std::clamp(change, -1.0, 1.0);
    // Shifts -1 to +1 onto 0 to 1 before scaling: -1 gives 0, 0 gives 100, 0.5 gives 150.
    return static_cast<std::uint8_t>(std::lround((clamped + 1) / 2 * scale_steps));
}

std::span<const Rgb8> sequential_palette() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<Rgb8> palette = palette_of(yellow_to_red);
    return palette;
}

std::span<const Rgb8> diverging_palette() {
    static const std::vector<Rgb8> palette = palette_of(blue_to_red);
    return palette;
}

std::string colour_text(const Rgb8& colour) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string text = "#";
    for (const std::uint8_t channel : colour) {
        // High digit first: 189 is 11 * 16 + 13, written "bd".
        text += hex[channel / 16U];
        text += hex[channel % 16U];
    }
    return text;
}

}  // namespace korv_view::detail
