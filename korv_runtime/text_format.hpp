#pragma once

// Text renderings shared by the profile builders (internal to korv_runtime).

#include <charconv>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>

namespace korv_runtime::text {

// Appends `value` in decimal: no sign, padding or grouping.
template <std::unsigned_integral T>
void append_decimal(std::string& out, T value) {
    char digits[20];  // 2^64 - 1 has twenty digits
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(value)).ptr;
    out.append(digits, end);
}

template <std::unsigned_integral T>
std::string decimal(T value) {
    std::string out;
    append_decimal(out, value);
    return out;
}

// "0x" and lower-case hexadecimal digits without leading zeros: 0 gives "0x0".
inline std::string address(std::uint32_t value) {
    char digits[2 + 8] = {'0', 'x'};
    char* end = std::to_chars(digits + 2, digits + sizeof digits, value, 16).ptr;
    return {digits, end};
}

// Dimensions in decimal joined with "x": {64, 64, 64} gives "64x64x64", {} gives "".
template <std::unsigned_integral T>
std::string shape(std::span<const T> dimensions) {
    std::string out;
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        if (i != 0) {
            out += 'x';
        }
        append_decimal(out, dimensions[i]);
    }
    return out;
}

}  // namespace korv_runtime::text
