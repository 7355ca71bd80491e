// korv check reads the whole file: damage in pages that the other commands
// need not read is found there, with status 1.

#include "command_test_support.hpp"

#include <korv_store/saved_profile.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korv_cli::check_command_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::many_samples_board;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::read_file;
using korv_cli::testing::run_korv;
using korv_cli::testing::ScratchDirectory;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Enough tiles and steps for a file of about a megabyte, with names, metadata
// and a memory profile in tables of their own.
class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(korv_store::save_profile(file_, many_samples_board(32, 500)).has_value()); }

    ScratchDirectory scratch_{"korv_check_command_test"};
    fs::path dir_ = scratch_.path();
    fs::path file_ = dir_ / "board.korvprof";
};

TEST_F(CheckCommandTest, FindsTheDamageThatCommandsReadingLessPassOver) {
    const ProcessResult sound = run_korv({"check", file_.string()});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, file_.string() + ": ok, every page and table read\n");
    EXPECT_THAT(sound.err, IsEmpty());

    // 16 KB overwritten in the middle of the file.
    std::string bytes = read_file(file_);
    ASSERT_GT(bytes.size(), 256U * 1024U);
    bytes.replace(bytes.size() / 2, std::size_t{16} * 1024, std::string(std::size_t{16} * 1024, '\x5A'));
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;

    const ProcessResult damaged = run_korv({"check", file_.string()});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.out, IsEmpty());
    EXPECT_THAT(damaged.err, StartsWith("korv: " + file_.string() + " is damaged: "));
    EXPECT_EQ(damaged.err.find('\n'), damaged.err.size() - 1) << "the first damage, on one line";

    const ProcessResult missing = run_korv({"check", (dir_ / "missing.korvprof").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, StartsWith("korv: cannot open " + (dir_ / "missing.korvprof").string() + ": "));
}

}  // namespace
}  // namespace korv_cli::check_command_test
