// korv check reads the whole file: damage in pages that the other commands
// need not read is found there, with status 1.

#include "process_runner_test_support.hpp"

#include <korv_store/saved_profile.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace korv_cli::check_command_test {
namespace {

namespace fs = std::filesystem;
using korv_cli::testing::ProcessResult;
using korv_cli::testing::run_process;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Enough tiles and steps for a file of about a megabyte, with names, metadata
// and a memory profile in tables of their own.
korv_store::SavedProfile large_board() {
    korv_store::SavedProfile profile;
    auto& report = profile.report.emplace(korv_package::ProfileReport{.clock_hz = 1'330'000'000, .tiles = {}});
    namespace memory = korv_package::memory_profile;
    auto& regions = profile.memory.emplace(memory::MemoryProfile{.memory_base = 0x4C000, .memory_size = 0x10000, .tiles = {}});
    for (std::uint16_t physical = 0; physical < 32; ++physical) {
        auto& tile = report.tiles.emplace_back(korv_package::TileProfile{.physical_tile = physical, .samples = {}});
        std::uint32_t counter = 0;
        for (std::uint32_t i = 0; i < 500; ++i) {
            const std::uint32_t start = counter;
            counter += 100 + (i * 31 + physical) % 300;
            tile.samples.push_back({.step = {.local_index = i, .phase = i / 4, .epoch = 0,
                                             .operation = "operation " + std::to_string(i % 50),
                                             .kind = static_cast<korv_package::ProfileStepKind>(i % 4),
                                             .kernel = "kernel " + std::to_string(i % 7),
                                             .metadata = {{.name = "layer", .value = std::to_string(i / 8)}}},
                                    .start_cycle = start,
                                    .end_cycle = counter});
        }
        auto& tile_memory = regions.tiles.emplace_back(
            memory::TileMemory{.logical_tile = physical, .physical_tile = physical, .regions = {}});
        for (std::uint32_t r = 0; r < 20; ++r) {
            tile_memory.regions.push_back({.address = 0x4C000 + r * 0x100, .size = 0x80, .category = "weights",
                                           .name = "tensor " + std::to_string(r), .tensor = r, .live_from = r,
                                           .live_until = r + 1});
        }
    }
    return profile;
}

class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "korv_check_command_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        file_ = dir_ / "board.korvprof";
        ASSERT_TRUE(korv_store::save_profile(file_, large_board()).has_value());
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static ProcessResult korv(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{KORV_EXECUTABLE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_process(command);
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(CheckCommandTest, FindsTheDamageThatCommandsReadingLessPassOver) {
    const ProcessResult sound = korv({"check", file_.string()});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, file_.string() + ": ok, every page and table read\n");
    EXPECT_THAT(sound.err, IsEmpty());

    // 16 KB overwritten in the middle of the file.
    std::string bytes;
    {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = std::move(read).str();
    }
    ASSERT_GT(bytes.size(), 256U * 1024U);
    bytes.replace(bytes.size() / 2, std::size_t{16} * 1024, std::string(std::size_t{16} * 1024, '\x5A'));
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;

    const ProcessResult damaged = korv({"check", file_.string()});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.out, IsEmpty());
    EXPECT_THAT(damaged.err, StartsWith("korv: " + file_.string() + " is damaged: "));
    EXPECT_EQ(damaged.err.find('\n'), damaged.err.size() - 1) << "the first damage, on one line";

    const ProcessResult missing = korv({"check", (dir_ / "missing.korvprof").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, StartsWith("korv: cannot open " + (dir_ / "missing.korvprof").string() + ": "));
}

}  // namespace
}  // namespace korv_cli::check_command_test
