#include <korv_view/encode/microseconds_text.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace korv_view::detail {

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
    const auto thousandths = static_cast<std::size_t>(ns % 1000);
    char digits[24];  // the whole microseconds, from the end
    char* at = digits + sizeof digits;
    std::uint64_t left = whole;
    while (left >= 100) {
        const auto pair = static_cast<std::size_t>(left % 100);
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

char* microseconds_text(korv_analysis::Nanoseconds ns, char* out) noexcept {
    // Every realistic time fits in 64 bits, whose division by 10 is a
    // multiplication; 128-bit division is a library call per digit.
    if (ns <= std::numeric_limits<std::uint64_t>::max()) {
        return write_microseconds_64(static_cast<std::uint64_t>(ns), out);
    }
    return write_microseconds(ns, out);
}

}  // namespace korv_view::detail
