/*
 * Tests check_saved_profile on real files in scratch directories: a freshly saved profile must
 * pass, and each kind of damage must be refused. Every damage case saves its own board, spoils the
 * file by rewriting bytes or by an SQL UPDATE, then gives it to both the check and load_profile.
 * The two must agree on refusing it and, in all cases but the overwritten pages, on the message.
 */
#include <korv_store/saved_profile.hpp>

#include "store_test_support.hpp"

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korv_store {
namespace {

using korv_testing::Succeeded;
using testing::execute;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::small_board;
using testing::write_bytes;

TEST(SavedProfileCheckTest, PassesASoundFileAndLeavesNothingBeside) {
    const ScratchDirectory dir;
    const auto path = dir / "board.korvprof";
    ASSERT_THAT(save_profile(path, small_board()), Succeeded());
    // Kept from before the check, so that the comparison below shows that checking wrote nothing
    // into the file.
    const std::string bytes = read_bytes(path);
    EXPECT_THAT(check_saved_profile(path), Succeeded());
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_THAT(dir.names(), ::testing::ElementsAre("board.korvprof"));
}

// Damage that a reader of a few tables can pass over: the check finds it,
// and with the loader's own message where the loader finds it too.
TEST(SavedProfileCheckTest, FindsDamageAnywhereInTheFile) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const std::vector<Case> cases{
        {"16 KB overwritten in the middle",
         [](const std::filesystem::path& path) {
             std::string bytes = read_bytes(path);
             // Over 64 KB, the 16 KB that start at the middle end well inside the file, so its
             // length stays the same and only content is lost.
             ASSERT_GT(bytes.size(), 64U * 1024U);
             bytes.replace(bytes.size() / 2, std::size_t{16} * 1024, std::string(std::size_t{16} * 1024, '\xA5'));
             write_bytes(path, bytes);
         }},
        {"a region's size past 32 bits, with every page sound",
         [](const std::filesystem::path& path) {
             // 4294967296 is 2^32, one more than 32 bits can hold. SQLite stores it without
             // complaint, so the refusal has to come from the loader's checks on values.
             execute(path, "UPDATE memory_region_data SET size = 4294967296 WHERE region_id = 3");
         }},
        {"a metadata entry naming no text",
         [](const std::filesystem::path& path) { execute(path, "UPDATE metadata_data SET value = 999999"); }},
        {"not a profile at all", [](const std::filesystem::path& path) { write_bytes(path, "just some text\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory dir;
        const auto path = dir / "board.korvprof";
        ASSERT_THAT(save_profile(path, small_board(32, 400)), Succeeded());
        c.damage(path);
        const auto checked = check_saved_profile(path);
        ASSERT_FALSE(checked.has_value());
        const auto loaded = load_profile(path);
        ASSERT_FALSE(loaded.has_value()) << "what the check refuses, loading refuses";
        // Tied to the start of the first case's name: change one and the other must follow.
        if (c.name.starts_with("16 KB")) {
            // SQLite's own check may word it otherwise than the first read that fails.
            EXPECT_THAT(checked.error().message(), ::testing::StartsWith(path.string() + " is damaged: "));
        } else {
            EXPECT_EQ(checked.error().message(), loaded.error().message());
        }
    }
}

}  // namespace
}  // namespace korv_store
