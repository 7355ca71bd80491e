/*
 * Turns registration records into GoogleTest tests at run time and runs them. run_scenarios
 * registers a factory for each record; GoogleTest later calls it to make a Scenario, whose
 * TestBody skips, runs the entry directly, or runs it with its failures captured and the outcome
 * reversed. The records are held by reference throughout, so the registry must outlive the run.
 */
#include "scenario_registry.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace korv_runtime::tests {
namespace {

class Scenario : public ::testing::Test {
public:
    explicit Scenario(const ScenarioRegistration& registration) : registration_(registration) {}

    void TestBody() override {
        if (registration_.skipped) {
            GTEST_SKIP() << "scenario is marked skipped";
        }
        if (!registration_.expected_to_fail) {
            // Failed checks, and exceptions, which GoogleTest catches around
            // TestBody, fail this scenario only.
            registration_.entry();
            return;
        }
        ::testing::TestPartResultArray failures;
        {
            // Failures raised on this thread go into the array instead of failing the test; those
            // from other threads are not captured.
            const ::testing::ScopedFakeTestPartResultReporter capture(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            try {
                registration_.entry();
            } catch (...) {
                return;  // an exception is a failure, as expected
            }
        }
        // The capture ended with the block above, so a failure added here reaches GoogleTest
        // instead of the array.
        if (failures.size() == 0) {
            ADD_FAILURE() << "scenario is expected to fail but passed";
        }
    }

private:
    const ScenarioRegistration& registration_;
};

}  // namespace

int run_scenarios(std::span<const ScenarioRegistration> registry, int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const ScenarioRegistration& registration : registry) {
        const std::string_view name = registration.name;
        // "tests::passes" gives suite "tests" and test "passes"; a name without "::" becomes a
        // test of suite "tests".
        const std::size_t separator = name.rfind("::");
        const std::string suite(separator == std::string_view::npos ? std::string_view("tests") : name.substr(0, separator));
        const std::string test(separator == std::string_view::npos ? name : name.substr(separator + 2));
        ::testing::RegisterTest(suite.c_str(), test.c_str(), nullptr, nullptr,
                                std::string(registration.source_file).c_str(),
                                static_cast<int>(registration.start_line),
                                [&registration]() -> ::testing::Test* { return new Scenario(registration); });
    }
    return RUN_ALL_TESTS() == 0 ? 0 : 1;
}

}  // namespace korv_runtime::tests
