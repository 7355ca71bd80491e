#pragma once

#include <compare>
#include <cstddef>

namespace korv_compiler {

// A tensor of the compiled graph, by number.
struct TensorId {
    std::size_t value;
    friend bool operator==(TensorId, TensorId) = default;
    friend auto operator<=>(TensorId, TensorId) = default;
};

// A graph operation, by number.
struct OpId {
    std::size_t value;
    friend bool operator==(OpId, OpId) = default;
    friend auto operator<=>(OpId, OpId) = default;
};

}  // namespace korv_compiler
