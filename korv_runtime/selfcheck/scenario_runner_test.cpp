// Runs the failing-scenario fixture program and checks what the runner reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

struct FixtureRun {
    int exit_status;
    std::string output;
};

FixtureRun run_fixture(const std::string& arguments) {
    const std::string command = std::string(KORV_RUNNER_FIXTURE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    FixtureRun run{-1, {}};
    std::array<char, 4096> buffer{};
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.output.append(buffer.data(), read);
    }
    const int status = pclose(pipe);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ScenarioRunner, ReportsEachFailureAndKeepsGoing) {
    const FixtureRun run = run_fixture("");
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_THAT(run.output, AllOf(
        // An error value where a value was expected: its message is the failure.
        HasSubstr("profile tile range exceeds host result"),
        HasSubstr("[  FAILED  ] tests.meets_an_error_value"),
        // A failed check shows the found and the expected value, kinds by their names.
        HasSubstr("Which is: Idle"), HasSubstr("Which is: Synchronization"),
        HasSubstr("[  FAILED  ] tests.fails_a_check"),
        // An exception fails only its own scenario.
        HasSubstr("expected a compute phase"), HasSubstr("[  FAILED  ] tests.throws"),
        // The other scenarios still run and pass.
        HasSubstr("[       OK ] tests.passes"), HasSubstr("[       OK ] tests.passes_last"),
        HasSubstr("[  SKIPPED ] tests.skipped"),
        HasSubstr("[       OK ] tests.xfail"), HasSubstr("[  FAILED  ] tests.xpass"),
        HasSubstr("4 FAILED TESTS"), Not(HasSubstr("not reached"))));
}

TEST(ScenarioRunner, HonoursTheRunnerOptions) {
    const FixtureRun passing = run_fixture("--gtest_filter=tests.passes*");
    EXPECT_EQ(passing.exit_status, 0) << passing.output;
    EXPECT_THAT(passing.output, AllOf(HasSubstr("2 tests"), HasSubstr("[  PASSED  ] 2 tests")));

    const FixtureRun listing = run_fixture("--gtest_list_tests");
    EXPECT_EQ(listing.exit_status, 0) << listing.output;
    EXPECT_THAT(listing.output, AllOf(HasSubstr("tests.\n  fails_a_check\n  meets_an_error_value\n  passes\n"),
                                      Not(HasSubstr("FAILED"))));
}

}  // namespace
