#pragma once

// The colour scales of the HTML report's pictures (internal to korv_view),
// as PNG palettes: a sequential scale from pale yellow to dark red for shares
// (how much of a phase a tile waited), a diverging blue-white-red one for
// changes (faster, unchanged, slower). Both come from ColorBrewer's schemes
// (YlOrRd, RdBu), which stay distinct for the common colour-vision
// deficiencies; the change scale never sets red against green.

#include "encode/png_image.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korv_view::detail {

// Palette entries 0 to `scale_steps` are the scale, low to high; the
// entries after it have fixed meanings.
inline constexpr std::size_t scale_steps = 200;
inline constexpr std::uint8_t absent_index = scale_steps + 1;      // no cell: no steps, or not on both sides
inline constexpr std::uint8_t background_index = scale_steps + 2;  // outside the picture's cells

// 0 to 1 (clamped) on the sequential scale.
std::uint8_t sequential_index(double share) noexcept;
// -1 (faster) to +1 (slower), clamped, on the diverging scale; 0 is its white middle.
std::uint8_t diverging_index(double change) noexcept;

std::span<const Rgb8> sequential_palette();
std::span<const Rgb8> diverging_palette();

// "#rrggbb" of a palette entry, for legends drawn in SVG.
std::string colour_text(const Rgb8& colour);

}  // namespace korv_view::detail
