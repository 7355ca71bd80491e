/*
 * Runs the registered scenarios and returns run_scenarios' result as exit status.
 */
#include "scenario_registry.hpp"

int main(int argc, char** argv) {
    return korv_runtime::tests::run_scenarios(korv_runtime::tests::scenario_registry(), argc, argv);
}
