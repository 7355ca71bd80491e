// A registry of deliberately failing scenarios, run through the same wiring as
// the self-check program, so that tests can watch how failures are reported.

#include "scenario_registry.hpp"

#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace korv_runtime::tests {
namespace {

void passes() { EXPECT_EQ(1 + 1, 2); }

void meets_an_error_value() {
    const Result<int> result = std::unexpected(Error("profile tile range exceeds host result"));
    // ASSERT_TRUE returns from this function when it fails, so the next line is reached only if
    // the result held a value. The streamed error() is evaluated only on failure, when there is an
    // error to read.
    ASSERT_TRUE(result.has_value()) << result.error();
    ADD_FAILURE() << "not reached";
}

void fails_a_check() {
    const korv_package::ProfileStepKind kind = korv_package::ProfileStepKind::Idle;
    ASSERT_EQ(kind, korv_package::ProfileStepKind::Synchronization);
}

void throws() { throw InternalError("expected a compute phase"); }

void passes_last() {}

// Several records share a function: fails_a_check also stands behind skipped and xfail, and passes
// behind xpass, so the flags alone decide how the same body is reported. The skipped record has a
// failing body, so running it by mistake would show as a failure. Positions follow the header's
// rule: passes starts at column 6 and, with six characters, ends at 12.
constexpr std::array registry{
    ScenarioRegistration{"tests::fails_a_check", false, "fixture.cpp", 1, 6, 1, 19, false, &fails_a_check},
    ScenarioRegistration{"tests::meets_an_error_value", false, "fixture.cpp", 2, 6, 2, 26, false,
                         &meets_an_error_value},
    ScenarioRegistration{"tests::passes", false, "fixture.cpp", 3, 6, 3, 12, false, &passes},
    ScenarioRegistration{"tests::passes_last", false, "fixture.cpp", 4, 6, 4, 17, false, &passes_last},
    ScenarioRegistration{"tests::skipped", true, "fixture.cpp", 5, 6, 5, 13, false, &fails_a_check},
    ScenarioRegistration{"tests::throws", false, "fixture.cpp", 6, 6, 6, 12, false, &throws},
    ScenarioRegistration{"tests::xfail", false, "fixture.cpp", 7, 6, 7, 11, true, &fails_a_check},
    ScenarioRegistration{"tests::xpass", false, "fixture.cpp", 8, 6, 8, 11, true, &passes},
};

}  // namespace
}  // namespace korv_runtime::tests

int main(int argc, char** argv) {
    return korv_runtime::tests::run_scenarios(korv_runtime::tests::registry, argc, argv);
}
