#pragma once

// Matchers for korv_runtime::Result<T>.
//   EXPECT_THAT(decode(...), IsErrorWithMessage("profile sample size overflow"));
//   EXPECT_THAT(host_transfer_phase_count(1), HasValue(1U));
//   EXPECT_THAT(write_trace_event_json(report, out), Succeeded());

#include <korv_testing/printers.hpp>

#include <gmock/gmock.h>

namespace korv_testing {

// GoogleMock matchers are named like types.
// NOLINTNEXTLINE(readability-identifier-naming)
MATCHER_P(HasValue, value_matcher, "holds a value that " + ::testing::DescribeMatcher<decltype(value_matcher)>(value_matcher)) {
    if (!arg.has_value()) {
        *result_listener << "holds the error \"" << arg.error().message() << '"';
        return false;
    }
    return ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

// For Result<void> and any Result whose value does not matter.
// NOLINTNEXTLINE(readability-identifier-naming)
MATCHER(Succeeded, "holds no error") {
    if (!arg.has_value()) {
        *result_listener << "holds the error \"" << arg.error().message() << '"';
        return false;
    }
    return true;
}

// NOLINTNEXTLINE(readability-identifier-naming)
MATCHER_P(IsErrorWithMessage, message, "holds the error \"" + std::string(message) + '"') {
    if (arg.has_value()) {
        *result_listener << "holds a value";
        return false;
    }
    *result_listener << "holds the error \"" << arg.error().message() << '"';
    return arg.error().message() == message;
}

}  // namespace korv_testing
