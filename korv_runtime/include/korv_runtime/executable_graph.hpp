#pragma once

// A compiled program as the runtime receives it: the schedule, the words to
// preload into tile memory and the tensors the host can see.

#include <korv_compiler/schedule.hpp>
#include <korv_package/binding.hpp>

#include <cstdint>
#include <vector>

namespace korv_runtime {

// Words written into tile memory at `address` before the program runs.
struct InitialBuffer {
    std::uint16_t tile;
    std::uint32_t address;
    std::vector<std::uint32_t> words;
    friend bool operator==(const InitialBuffer&, const InitialBuffer&) = default;
};

struct ExecutableGraph {
    korv_compiler::Schedule schedule;
    std::vector<InitialBuffer> initial_buffers;
    std::vector<korv_package::Binding> outputs;
    std::vector<korv_package::Binding> host_inputs;
    std::vector<korv_package::Binding> host_outputs;
    friend bool operator==(const ExecutableGraph&, const ExecutableGraph&) = default;
};

}  // namespace korv_runtime
