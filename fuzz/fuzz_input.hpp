#pragma once

// Helpers that derive records from fuzz input. Values are biased towards the
// edges (0, small numbers, the largest value) where arithmetic goes wrong.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace korv_fuzz {

// A value near zero, near the top of T's range, or anywhere.
template <class T>
T edgy(FuzzedDataProvider& input) {
    static_assert(std::is_unsigned_v<T>);
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return input.ConsumeIntegralInRange<T>(0, 16);
        case 1: return static_cast<T>(std::numeric_limits<T>::max() - input.ConsumeIntegralInRange<T>(0, 16));
        default: return input.ConsumeIntegral<T>();
    }
}

// One of a few short texts, so that equal keys and values actually occur.
inline std::string pick_text(FuzzedDataProvider& input) {
    static constexpr const char* texts[] = {"", "label", "layer", "kernel", "3", "x", "output_block_row",
                                            "output_block_column", "gemm_f32", "add_u32", "next_layer_index", "LABEL"};
    return texts[input.ConsumeIntegralInRange<std::size_t>(0, std::size(texts) - 1)];
}

}  // namespace korv_fuzz
