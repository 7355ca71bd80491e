/*
 * Builds the table of self-check scenarios at compile time and hands it out as a read-only span.
 * Each entry goes through scenario(), which works out the columns and clears both flags; the
 * static_asserts then check the finished table, so an entry that is out of order, wrongly prefixed
 * or repeated stops the build. File names and line numbers are entered by hand and must be updated
 * when a definition moves.
 */
#include "scenario_registry.hpp"

#include "scenarios.hpp"

#include <algorithm>
#include <array>

namespace korv_runtime::tests {
namespace {

constexpr std::string_view name_prefix = "tests::";
constexpr std::string_view definition_prefix = "void ";

// A registration for a scenario whose definition `void <function>() {` starts
// at column 1 of `line` in `file`.
constexpr ScenarioRegistration scenario(std::string_view name, std::string_view file, std::size_t line,
                                        void (*entry)()) {
    // Columns count from 1, so after the five characters of "void " the name starts at column 6.
    // tests::compute_profile_preserves_kernel_semantics has 42 characters after its prefix and so
    // ends at 48.
    const std::size_t start_column = definition_prefix.size() + 1;
    return ScenarioRegistration{
        .name = name,
        .skipped = false,
        .source_file = file,
        .start_line = line,
        .start_column = start_column,
        .end_line = line,
        .end_column = start_column + (name.size() - name_prefix.size()),
        .expected_to_fail = false,
        .entry = entry,
    };
}

constexpr std::array registry{
    scenario("tests::allocator_profile_covers_every_tile_and_labels_bindings",
             "korv_runtime/selfcheck/memory_profile_scenario.cpp", 13,
             &allocator_profile_covers_every_tile_and_labels_bindings),
    scenario("tests::boundary_profile_reuses_adjacent_timestamps", "korv_runtime/selfcheck/layout_decode_scenario.cpp",
             32, &boundary_profile_reuses_adjacent_timestamps),
    scenario("tests::compute_profile_preserves_kernel_semantics", "korv_runtime/selfcheck/compute_step_scenario.cpp",
             11, &compute_profile_preserves_kernel_semantics),
    scenario("tests::exchange_profile_separates_sync_exchange_and_idle_compute",
             "korv_runtime/selfcheck/step_driver_scenario.cpp", 13,
             &exchange_profile_separates_sync_exchange_and_idle_compute),
    scenario("tests::host_phase_count_defers_the_last_rendezvous", "korv_runtime/selfcheck/host_phase_scenario.cpp",
             11, &host_phase_count_defers_the_last_rendezvous),
    scenario("tests::phase_profile_groups_commands_and_keeps_compact_semantics",
             "korv_runtime/selfcheck/phase_step_scenario.cpp", 30,
             &phase_profile_groups_commands_and_keeps_compact_semantics),
};

static_assert(std::ranges::is_sorted(registry, {}, &ScenarioRegistration::name),
              "the registry lists its scenarios in ascending name order");
// scenario() subtracts the prefix length from the name's length to find the end column, which is
// right only for names with this prefix.
static_assert(std::ranges::all_of(registry, [](const ScenarioRegistration& r) { return r.name.starts_with(name_prefix); }),
              "every scenario lives in the tests namespace");
// Comparing neighbours is enough because the table is sorted; the order check alone would let
// equal names pass.
static_assert(std::ranges::adjacent_find(registry, {}, &ScenarioRegistration::name) == registry.end(),
              "scenario names are unique");

}  // namespace

std::span<const ScenarioRegistration> scenario_registry() { return registry; }

}  // namespace korv_runtime::tests
