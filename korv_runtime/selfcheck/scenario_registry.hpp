#pragma once

// The self-check program's registry: one constant registration record per
// scenario, kept in ascending name order, and the wiring that hands the
// records to GoogleTest.

#include <cstddef>
#include <span>
#include <string_view>

namespace korv_runtime::tests {

struct ScenarioRegistration {
    // "tests::" followed by the scenario function's name; GoogleTest shows it
    // as suite "tests", test <function name>.
    std::string_view name;
    bool skipped;
    // Position of the function's name in its definition, columns from 1; the
    // end column is just past the name's last character.
    std::string_view source_file;
    std::size_t start_line;
    std::size_t start_column;
    std::size_t end_line;
    std::size_t end_column;
    bool expected_to_fail;
    void (*entry)();
};

// The six scenarios of the self-check program, in name order.
std::span<const ScenarioRegistration> scenario_registry();

// Registers every record with GoogleTest and runs the ones the command line
// selects. Returns 0 when all selected scenarios passed, 1 otherwise.
int run_scenarios(std::span<const ScenarioRegistration> registry, int argc, char** argv);

}  // namespace korv_runtime::tests
