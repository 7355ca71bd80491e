/*
 * Checks each record of the self-check registry against the source text it points to. The test
 * reads the recorded line from the source tree and compares the text at the recorded columns with
 * the function name, so moving a definition without updating its record fails here.
 */
#include "scenario_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace korv_runtime::tests {
namespace {

// Reads line `number` (from 1) of a source file of this repository.
std::string source_line(std::string_view file, std::size_t number) {
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/" + std::string(file));
    std::string line;
    for (std::size_t i = 0; i < number && std::getline(in, line); ++i) {
    }
    // A missing file or a line past the end leaves the stream failed and gives an empty string.
    return in ? line : std::string();
}

TEST(ScenarioRegistry, RecordsPointAtTheScenarioDefinitions) {
    for (const ScenarioRegistration& r : scenario_registry()) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.skipped);
        EXPECT_FALSE(r.expected_to_fail);
        EXPECT_NE(r.entry, nullptr);
        EXPECT_EQ(r.end_line, r.start_line);
        const std::string_view function = r.name.substr(std::string_view("tests::").size());
        EXPECT_EQ(r.end_column - r.start_column, function.size());
        const std::string line = source_line(r.source_file, r.start_line);
        // Stops before substr, which throws when its start lies past the end of the line.
        ASSERT_GE(line.size(), r.end_column - 1) << r.source_file << ':' << r.start_line << ": " << line;
        EXPECT_EQ(line.substr(r.start_column - 1, function.size()), function)
            << r.source_file << ':' << r.start_line << ": " << line;
        EXPECT_TRUE(line.starts_with("void ")) << line;
    }
}

}  // namespace
}  // namespace korv_runtime::tests
