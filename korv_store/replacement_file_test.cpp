#include <korv_store/saved_profile.hpp>

#include "store_test_support.hpp"

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace korv_store {
namespace {

using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using testing::held;
using testing::ScratchDirectory;
using ::testing::ElementsAre;

TEST(ReplacementFileTest, SavingReplacesAnEarlierFileAndLeavesNothingElse) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(2, 10)), Succeeded());
    const SavedProfile second = testing::small_board(3, 20);
    ASSERT_THAT(save_profile(path, second), Succeeded());
    EXPECT_THAT(load_profile(path), HasValue(second));
    EXPECT_THAT(directory.names(), ElementsAre("board.korvprof"));
}

// Through a symbolic link the file it points to is replaced, and the link
// stays: relative links are read from their own directory, chains followed,
// a link to nothing yet creates its file.
TEST(ReplacementFileTest, SavingThroughALinkReplacesTheFileItPointsTo) {
    const ScratchDirectory directory;
    std::filesystem::create_directory(directory / "runs");
    const SavedProfile profile = testing::small_board(2, 10);
    struct Case {
        std::string name;
        std::filesystem::path link;
        std::filesystem::path points_to;  // as written in the link
        std::filesystem::path file;       // where the profile lands
        bool existing;
    };
    const std::vector<Case> cases{
        {"relative, in another directory", directory / "latest.korvprof", "runs/a.korvprof", directory / "runs/a.korvprof", true},
        {"absolute", directory / "abs.korvprof", directory / "runs/b.korvprof", directory / "runs/b.korvprof", true},
        {"a chain", directory / "chain.korvprof", "latest.korvprof", directory / "runs/a.korvprof", true},
        {"to a file not yet there", directory / "new.korvprof", "runs/c.korvprof", directory / "runs/c.korvprof", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing && !std::filesystem::exists(c.file)) {
            testing::write_bytes(c.file, "an earlier file");
        }
        std::filesystem::create_symlink(c.points_to, c.link);
        ASSERT_THAT(save_profile(c.link, profile), Succeeded());
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(std::filesystem::read_symlink(c.link), c.points_to);
        EXPECT_THAT(load_profile(c.file), HasValue(profile));
    }
    EXPECT_THAT(directory.names(),
                ElementsAre("abs.korvprof", "chain.korvprof", "latest.korvprof", "new.korvprof", "runs"));
    EXPECT_THAT(testing::ScratchDirectory::names_of(directory / "runs"),
                ElementsAre("a.korvprof", "b.korvprof", "c.korvprof"));

    // A loop of links has no file to replace.
    std::filesystem::create_symlink("loop_b", directory / "loop_a");
    std::filesystem::create_symlink("loop_a", directory / "loop_b");
    EXPECT_THAT(save_profile(directory / "loop_a", profile),
                IsErrorWithMessage("cannot write " + (directory / "loop_a").string() +
                                   ": Too many levels of symbolic links"));
}

// A new file gets the permissions any new file gets: 0666 less the umask.
TEST(ReplacementFileTest, NewFilesHaveTheUsualPermissions) {
    const ScratchDirectory directory;
    for (const ::mode_t mask : {022U, 077U, 002U}) {
        SCOPED_TRACE(mask);
        const std::filesystem::path path = directory / ("board" + std::to_string(mask) + ".korvprof");
        const ::mode_t previous = ::umask(mask);
        const auto saved = save_profile(path, SavedProfile{});
        ::umask(previous);
        ASSERT_THAT(saved, Succeeded());
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }
}

// Saves that fail, each before or after the first row is written: the
// earlier file stays as it was and no temporary file is left behind.
TEST(ReplacementFileTest, FailedSavesLeaveTheEarlierFileAsItWas) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(2, 10)), Succeeded());
    const std::string earlier = testing::read_bytes(path);

    // A step kind outside the enumeration fails half way through the steps.
    SavedProfile bad_kind = testing::small_board(4, 50);
    // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange): a kind outside the enumeration on purpose
    held(bad_kind.report).tiles[2].samples[10].step.kind = static_cast<korv_package::ProfileStepKind>(9);
    EXPECT_THAT(save_profile(path, bad_kind),
                IsErrorWithMessage("cannot write " + path.string() +
                                   ": step kind 9 is not Exchange, Compute, Synchronization or Idle"));

    const std::filesystem::path file_as_directory = path / "x.korvprof";
    EXPECT_THAT(save_profile(file_as_directory, SavedProfile{}),
                IsErrorWithMessage("cannot write " + file_as_directory.string() + ": Not a directory"));
    const std::filesystem::path missing_directory = directory / "missing" / "x.korvprof";
    EXPECT_THAT(save_profile(missing_directory, SavedProfile{}),
                IsErrorWithMessage("cannot write " + missing_directory.string() + ": No such file or directory"));
    const std::filesystem::path path_with_nul = directory / std::string("a\0b", 3);
    EXPECT_THAT(save_profile(path_with_nul, SavedProfile{}), ::testing::Not(Succeeded()));

    std::filesystem::create_directory(directory / "taken.korvprof");
    std::filesystem::create_directory(directory / "taken.korvprof" / "inside");
    EXPECT_THAT(save_profile(directory / "taken.korvprof", SavedProfile{}),
                IsErrorWithMessage("cannot write " + (directory / "taken.korvprof").string() + ": Is a directory"));

    EXPECT_EQ(testing::read_bytes(path), earlier);
    EXPECT_THAT(directory.names(), ElementsAre("board.korvprof", "taken.korvprof"));
    EXPECT_TRUE(std::filesystem::exists(directory / "taken.korvprof" / "inside"));
}

// A full disk, simulated with a file-size limit in a child process: the
// write fails part of the way into the file.
TEST(ReplacementFileTest, AFullDiskLeavesTheEarlierFileAsItWas) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(2, 10)), Succeeded());
    const std::string earlier = testing::read_bytes(path);
    const SavedProfile large = testing::small_board(16, 2000);

    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const ::rlimit limit{.rlim_cur = rlim_t{256} * 1024, .rlim_max = rlim_t{256} * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto saved = save_profile(path, large);
        const bool expected = !saved && saved.error().message().starts_with("cannot write " + path.string() + ": ");
        std::_Exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the child did not fail with 'cannot write PATH: ...'";
    EXPECT_EQ(testing::read_bytes(path), earlier);
    EXPECT_THAT(directory.names(), ElementsAre("board.korvprof"));
}

// A full disk, simulated with a file-size limit in a child process, at
// several points of a file larger than SQLite's page cache (so that pages
// are written before the end): the save fails and leaves nothing of itself
// in the directory, journal included.
TEST(ReplacementFileTest, AFailedSaveLeavesNothingBehind) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    const SavedProfile large = testing::small_board(24, 3200);
    ASSERT_THAT(save_profile(path, large), Succeeded());
    const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
    std::filesystem::remove(path);

    for (const rlim_t limit : {rlim_t{64} * 1024, size / 2, size - 4096}) {
        SCOPED_TRACE(limit);
        const ::pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const ::rlimit file_size{.rlim_cur = limit, .rlim_max = limit};
            ::setrlimit(RLIMIT_FSIZE, &file_size);
            const auto saved = save_profile(path, large);
            std::_Exit(!saved && saved.error().message().starts_with("cannot write " + path.string() + ": ") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the child did not fail with 'cannot write PATH: ...'";
        EXPECT_THAT(directory.names(), ElementsAre());
    }
}

// Permission bits do not stop root, so the save runs in a child process that
// is not root: as root it becomes `nobody` first.
TEST(ReplacementFileTest, AnUnwritableDirectoryLeavesTheEarlierFileAsItWas) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(2, 10)), Succeeded());
    const std::string earlier = testing::read_bytes(path);
    using std::filesystem::perms;
    std::filesystem::permissions(directory.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                       perms::group_exec | perms::others_read | perms::others_exec);

    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr ::uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            std::_Exit(2);
        }
        const auto saved = save_profile(path, SavedProfile{});
        std::_Exit(!saved && saved.error().message() == "cannot write " + path.string() + ": Permission denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::permissions(directory.path(), perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with 'cannot write PATH: Permission denied'";
    EXPECT_EQ(testing::read_bytes(path), earlier);
    EXPECT_THAT(directory.names(), ElementsAre("board.korvprof"));
}

}  // namespace
}  // namespace korv_store
