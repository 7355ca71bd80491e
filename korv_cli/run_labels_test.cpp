/*
 * Checks how label texts are split, which ones are refused and with what message, and which side
 * wins when two label maps are merged.
 */
#include "run_labels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korv_cli {
namespace {

using Labels = std::map<std::string, std::string>;

TEST(RunLabelsTest, SplitsEachLabelAtItsFirstEquals) {
    const auto labels = parse_labels({"commit=3f2a9c1", "query=a=b", "note=", "branch=main"});
    ASSERT_TRUE(labels.has_value()) << labels.error();
    // "query=a=b" is cut at position 5, leaving "a=b" as the value; "note=" leaves nothing after
    // the cut.
    EXPECT_EQ(*labels, (Labels{{"branch", "main"}, {"commit", "3f2a9c1"}, {"note", ""}, {"query", "a=b"}}));
    EXPECT_EQ(parse_labels({}), Labels{});
}

TEST(RunLabelsTest, RejectsALabelWithoutAKeyOrGivenTwice) {
    struct Case {
        std::vector<std::string> texts;
        std::string error;
    };
    // In the last case the message names the third text, the one that repeats the key, not the
    // first.
    const std::vector<Case> cases{
        {{"commit"}, "'commit': expected KEY=VALUE, such as commit=3f2a9c1"},
        {{"=3f2a9c1"}, "'=3f2a9c1': expected KEY=VALUE, such as commit=3f2a9c1"},
        {{""}, "'': expected KEY=VALUE, such as commit=3f2a9c1"},
        {{"commit=a", "branch=main", "commit=b"}, "'commit=b': the label commit is given twice"},
    };
    for (const Case& c : cases) {
        const auto labels = parse_labels(c.texts);
        ASSERT_FALSE(labels.has_value()) << c.error;
        EXPECT_EQ(labels.error(), c.error);
    }
}

TEST(RunLabelsTest, AnAddedLabelReplacesTheFilesOfTheSameKey) {
    // One key of each kind: "program" is kept, "commit" replaced and "branch" added.
    EXPECT_EQ(with_labels({{"program", "korv_board_example"}, {"commit", "old"}}, {{"commit", "new"}, {"branch", "main"}}),
              (Labels{{"branch", "main"}, {"commit", "new"}, {"program", "korv_board_example"}}));
}

}  // namespace
}  // namespace korv_cli
