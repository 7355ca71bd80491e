/*
 * Checks that a file which is damaged, foreign, of another format version or in write-ahead log
 * mode gives the documented error, and that reading a good one leaves it and its directory as they
 * were. The damage tests save a small board into a scratch directory, alter the file through SQL
 * or raw bytes, and read it again. load_profile sets the standard: a reader that skips part of the
 * file must still give the same message for damage in what it does read.
 */
#include <korv_store/saved_profile.hpp>
#include <korv_store/saved_profile_summary.hpp>

#include "store_test_support.hpp"

#include <korv_testing/result_matchers.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korv_store {
namespace {

using korv_testing::HasValue;
using korv_testing::IsErrorWithMessage;
using korv_testing::Succeeded;
using testing::ScratchDirectory;

// The readers that read a file without loading it, each of which must give
// load_profile's error for damage in a table it reads.
enum Readers : unsigned { Summary = 1, Info = 2, Memory = 4, All = 7 };

// A file damaged with SQL, as another program could leave it, the error
// that loading it gives after the path, and the readers that give it too.
struct DamageCase {
    const char* name;
    const char* sql;
    // Starts with a space because the path is put straight in front of it to form the whole
    // expected error.
    std::string message;
    // Bits of Readers: Info | Memory is 2 | 4 = 6. load_profile has no bit since it is tried in
    // every case; a reader whose bit is clear is not called, so its result is left open.
    unsigned readers;
};

// The range cases go past a field's largest value: 70000 against 65535 for 16 bits, 4294967296
// against 4294967295 for 32 bits, kind 4 against 3 for 2 bits. Text stands only for numbers above
// 2^63 - 1, so '5' as a clock rate is damage although it reads as a number. Deleting step 399 of 0
// to 399 leaves an unbroken run that the count in tile_data gives away, while the loss of step 150
// shows at row 151, where 150 was due.
TEST(ProfileReaderTest, DamagedRowsAreReportedByTableRowAndColumn) {
    // Header and label damage concerns All, damaged step and metadata rows Summary alone, and
    // damaged region rows Memory alone; a missing table is reported even by readers with no use
    // for its rows. The altered span (24750 made 24751) shows only against the steps, so Info,
    // which leaves them unread, is not expected to notice. The repeated label key goes in as a
    // BLOB, which SQLite holds unequal to the text 'program', so a uniqueness rule on the key
    // would not stop it.
    const std::vector<DamageCase> cases = {
        {"a missing table", "DROP TABLE step_data", " is damaged: table step_data is missing", All},
        {"a view in place of a table", "DROP TABLE text_data; CREATE VIEW text_data AS SELECT 0 AS text_id, '' AS value",
         " is damaged: table text_data is missing", All},
        {"a missing column", "DROP VIEW step; ALTER TABLE step_data DROP COLUMN cycles", " is damaged: no such column: cycles", Summary},
        {"70000 as a 16-bit tile", "UPDATE memory_tile_data SET logical_tile = 70000 WHERE memory_tile_id = 2",
         " is damaged: memory_tile_data row 2: logical_tile 70000 does not fit 16 bits", Info | Memory},
        {"a negative physical tile", "UPDATE tile_data SET physical_tile = -1 WHERE tile_id = 1",
         " is damaged: tile_data row 1: physical_tile -1 does not fit 32 bits", All},
        {"a 33-bit counter", "UPDATE step_data SET start_cycle = 4294967296 WHERE step_id = 7",
         " is damaged: step_data row 7: start_cycle 4294967296 does not fit 32 bits", Summary},
        {"a real number", "UPDATE step_data SET phase = 1.5 WHERE step_id = 3",
         " is damaged: step_data row 3: phase is a real number, not an integer", Summary},
        {"an unknown kind", "UPDATE step_data SET kind = 4 WHERE step_id = 5",
         " is damaged: step_data row 5: kind 4 does not fit 2 bits", Summary},
        {"a dangling tile", "UPDATE step_data SET tile_id = 9 WHERE step_id = 0",
         " is damaged: step_data row 0: tile_id 9 refers to a tile that is not there", Summary},
        {"a step among another tile's", "UPDATE step_data SET tile_id = 1 WHERE step_id = 0",
         " is damaged: step_data row 0: tile_id 1 is not the tile whose steps this row is among", Summary},
        {"a dangling text", "UPDATE step_data SET operation = 100000 WHERE step_id = 2",
         " is damaged: step_data row 2: refers to text 100000, which is not there", Summary},
        {"a dangling metadata list", "UPDATE step_data SET metadata = 100000 WHERE step_id = 2",
         " is damaged: step_data row 2: metadata refers to list 100000, which is not there", Summary},
        {"a text that is a number", "UPDATE text_data SET value = 5 WHERE text_id = 0",
         " is damaged: text_data row 0: value is an integer, not text", Summary | Memory},
        {"a lost step", "DELETE FROM step_data WHERE step_id = 399",
         " is damaged: step_data holds 399 steps where tile_data counts 400", Summary},
        {"a gap in the steps", "DELETE FROM step_data WHERE step_id = 150",
         " is damaged: step_data row 151: step_id is not the next in the run from 0 (150)", Summary},
        {"a tile claiming more steps than the file holds", "UPDATE tile_data SET step_count = 1000000000000 WHERE tile_id = 3",
         " is damaged: tile_data row 3: claims 1000000000000 rows, more than the file holds", All},
        {"a clock written as small digits", "UPDATE profile_data SET clock_hz = '5'",
         " is damaged: profile_data row 0: clock_hz '5' is not a number above 2^63 - 1", All},
        {"half a memory window", "UPDATE profile_data SET memory_size = NULL",
         " is damaged: profile_data row 0: memory_base and memory_size are not both present", All},
        {"two header rows", "INSERT INTO profile_data SELECT * FROM profile_data",
         " is damaged: profile_data has more than one row", All},
        {"steps without a report", "UPDATE profile_data SET clock_hz = NULL",
         " is damaged: tile_data has rows in a profile without a report", All},
        {"a label listed twice", "INSERT INTO label_data VALUES(CAST('program' AS BLOB), 'x')",
         " is damaged: label_data row 2: key is listed twice", All},
        {"metadata out of order", "UPDATE metadata_data SET position = 5 WHERE position = 1",
         " is damaged: metadata_data row 1: list 0 position 5 does not continue the lists before it", Summary},
        {"a region's tile out of range", "UPDATE memory_region_data SET memory_tile_id = 77 WHERE region_id = 19",
         " is damaged: memory_region_data row 19: memory_tile_id 77 refers to a tile that is not there", Memory},
        {"a region's text missing", "UPDATE memory_region_data SET name = 100000 WHERE region_id = 3",
         " is damaged: memory_region_data row 3: refers to text 100000, which is not there", Memory},
        {"a region among another tile's", "UPDATE memory_region_data SET memory_tile_id = 0 WHERE region_id = 5",
         " is damaged: memory_region_data row 5: memory_tile_id 0 is not the tile whose regions this row is among",
         Memory},
        {"a 33-bit region size", "UPDATE memory_region_data SET size = 4294967296 WHERE region_id = 12",
         " is damaged: memory_region_data row 12: size 4294967296 does not fit 32 bits", Memory},
        {"a lost region", "DELETE FROM memory_region_data WHERE region_id = 19",
         " is damaged: memory_region_data holds 19 regions where memory_tile_data counts 20", Memory},
        {"a lifetime written as small digits", "UPDATE memory_region_data SET live_until = '7' WHERE region_id = 8",
         " is damaged: memory_region_data row 8: live_until '7' is not a number above 2^63 - 1", Memory},
        {"a tile's span that its steps do not cover", "UPDATE tile_data SET span_cycles = span_cycles + 1 WHERE tile_id = 2",
         " is damaged: tile_data row 2: span_cycles 24751 is not the span of the tile's steps (24750)", Summary},
    };
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "damaged.korvprof";
    for (const DamageCase& damage : cases) {
        SCOPED_TRACE(damage.name);
        // Saving again replaces the whole file at the same path, so the damage of one case does
        // not reach the next.
        ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
        testing::execute(path, damage.sql);
        const std::string message = path.string() + damage.message;
        EXPECT_THAT(load_profile(path), IsErrorWithMessage(message));
        if ((damage.readers & Summary) != 0) {
            EXPECT_THAT(summarize_saved_profile(path), IsErrorWithMessage(message)) << "summarize_saved_profile";
        }
        if ((damage.readers & Info) != 0) {
            EXPECT_THAT(read_profile_info(path), IsErrorWithMessage(message)) << "read_profile_info";
        }
        if ((damage.readers & Memory) != 0) {
            EXPECT_THAT(load_profile_memory(path), IsErrorWithMessage(message)) << "load_profile_memory";
            EXPECT_THAT(summarize_saved_memory(path), IsErrorWithMessage(message)) << "summarize_saved_memory";
            // Asking for the peak of physical tile 100 must change nothing: damage is reported
            // before any error of summarize_memory about the tile asked for.
            EXPECT_THAT(summarize_saved_memory(path, 100), IsErrorWithMessage(message)) << "summarize_saved_memory";
        }
    }
}

TEST(ProfileReaderTest, FilesThatAreNotProfilesSaySo) {
    const ScratchDirectory directory;
    const std::filesystem::path text = directory / "notes.txt";
    testing::write_bytes(text, "name,cycles\nmatmul,1200\n");
    EXPECT_THAT(load_profile(text), IsErrorWithMessage(text.string() + " is not a korv profile"));

    // SQLite takes an empty file for an empty database with application_id 0, so the wrong id, not
    // a failed call, leads to this error. The lack of SQLite's magic keeps it from being called a
    // cut-off profile.
    const std::filesystem::path empty = directory / "empty.korvprof";
    testing::write_bytes(empty, "");
    EXPECT_THAT(load_profile(empty), IsErrorWithMessage(empty.string() + " is not a korv profile"));

    // A working SQLite database that even has a table named step_data: the application_id decides,
    // before any table is looked at.
    const std::filesystem::path other = directory / "other.db";
    testing::execute(other, "CREATE TABLE step_data(x); PRAGMA application_id = 1234");
    EXPECT_THAT(load_profile(other), IsErrorWithMessage(other.string() + " is not a korv profile"));

    const std::filesystem::path missing = directory / "missing.korvprof";
    // A missing file and a directory both get past the check that stops pipes and devices, so the
    // reason named is the system's own.
    EXPECT_THAT(load_profile(missing),
                IsErrorWithMessage("cannot open " + missing.string() + ": No such file or directory"));
    EXPECT_THAT(load_profile(directory.path()), IsErrorWithMessage("cannot open " + directory.path().string() +
                                                                   ": Is a directory"));
    // A pipe would make SQLite wait for a writer that never comes.
    const std::filesystem::path pipe = directory / "pipe.korvprof";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THAT(load_profile(pipe), IsErrorWithMessage("cannot open " + pipe.string() + ": not a regular file"));
}

TEST(ProfileReaderTest, OtherFormatVersionsAreNamed) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "future.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
    // The application_id stays right and the tables are untouched, so the version alone stops the
    // read.
    testing::execute(path, "PRAGMA user_version = 2");
    EXPECT_THAT(load_profile(path),
                IsErrorWithMessage(path.string() + " has profile format version 2; this library reads version 1"));
}

// Damage below SQL: bytes lost or overwritten.
TEST(ProfileReaderTest, DamagedPagesAreReportedAsDamage) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board(8, 400)), Succeeded());
    const std::string bytes = testing::read_bytes(path);
    // The edits below count in pages of 4096 bytes and reach byte 9 * 4096 + 100 = 36964, which a
    // file of more than 65536 bytes is sure to contain.
    ASSERT_GT(bytes.size(), 16U * 4096);

    struct Variant {
        const char* name;
        std::string bytes;
    };
    std::string overwritten = bytes;
    // Bytes 24576 to 28671, the seventh page, are lost while the header stays whole, so the file
    // still passes the application_id and version checks and fails on a later read.
    overwritten.replace(std::size_t{6} * 4096, 4096, std::string(4096, '\x5A'));
    std::string header_lost = bytes;
    // SQLite's header is 100 bytes, 84 without the magic. Byte 19 becomes 0xFF, not 2, so the file
    // is not taken for one with a write-ahead log, and the magic left in place makes it damaged
    // instead of foreign.
    header_lost.replace(16, 84, std::string(84, '\xFF'));
    // The cut at 60 bytes ends inside the first page but keeps the 16 bytes of magic, without
    // which the error would be that it is not a korv profile.
    const std::vector<Variant> variants = {
        {"truncated to half", bytes.substr(0, bytes.size() / 2)},
        {"truncated inside a page", bytes.substr(0, 9 * 4096 + 100)},
        {"truncated inside the header", bytes.substr(0, 60)},
        {"a page overwritten", overwritten},
        {"the header overwritten after SQLite's magic", header_lost},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        testing::write_bytes(path, variant.bytes);
        const auto loaded = load_profile(path);
        ASSERT_FALSE(loaded.has_value());
        // Only the start is fixed, as the rest depends on which damage is met first and on
        // SQLite's wording.
        EXPECT_THAT(loaded.error().message(), ::testing::StartsWith(path.string() + " is damaged: "));
    }
}

TEST(ProfileReaderTest, LoadingLeavesNothingBesideTheFileAndChangesNothing) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    const SavedProfile profile = testing::small_board();
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    const std::string bytes = testing::read_bytes(path);
    const auto written = std::filesystem::last_write_time(path);
    // Changing permissions leaves the modification time alone, so the time taken above stays
    // comparable. With the directory closed to writing too, an ordinary user's load would fail if
    // it needed to create a file there.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    std::filesystem::permissions(directory.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    EXPECT_THAT(load_profile(path), HasValue(profile));
    EXPECT_THAT(directory.names(), ::testing::ElementsAre("board.korvprof"));
    EXPECT_EQ(testing::read_bytes(path), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

// SQLite reads a file whose header asks for a write-ahead log through -wal
// and -shm files that it creates beside it, even read-only, and leaves
// there. Saved profiles never keep one: such a file is refused before SQLite
// opens it.
TEST(ProfileReaderTest, FilesInWriteAheadLogModeAreRefusedWithNothingBesideThem) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    ASSERT_THAT(save_profile(path, testing::small_board()), Succeeded());
    // The mode is kept in the file's header, so it outlasts this connection. SQLite removes its
    // -wal and -shm files when the last connection closes; the next line makes sure of that, as
    // files left by the setup would be blamed on the readers.
    testing::execute(path, "PRAGMA journal_mode = WAL");
    ASSERT_THAT(directory.names(), ::testing::ElementsAre("board.korvprof"));
    const std::string refused = "cannot open " + path.string() +
                                ": the file keeps a write-ahead log (journal_mode WAL), which saved profiles never do";
    EXPECT_THAT(load_profile(path), IsErrorWithMessage(refused));
    EXPECT_THAT(read_profile_info(path), IsErrorWithMessage(refused));
    EXPECT_THAT(summarize_saved_profile(path), IsErrorWithMessage(refused));
    EXPECT_THAT(load_profile_memory(path), IsErrorWithMessage(refused));
    EXPECT_THAT(summarize_saved_memory(path), IsErrorWithMessage(refused));
    EXPECT_THAT(directory.names(), ::testing::ElementsAre("board.korvprof"));

    // Another program's database in that mode is not a profile, and is left
    // as alone.
    const std::filesystem::path other = directory / "other.db";
    // No application_id is set, so the header holds 0 there and the file is called foreign, not a
    // profile in the wrong mode.
    testing::execute(other, "CREATE TABLE t(x); PRAGMA journal_mode = WAL");
    EXPECT_THAT(load_profile(other), IsErrorWithMessage(other.string() + " is not a korv profile"));
    EXPECT_THAT(directory.names(), ::testing::ElementsAre("board.korvprof", "other.db"));
}

TEST(ProfileReaderTest, SeveralReadersShareOneFile) {
    const ScratchDirectory directory;
    const std::filesystem::path path = directory / "board.korvprof";
    const SavedProfile profile = testing::small_board();
    ASSERT_THAT(save_profile(path, profile), Succeeded());
    // Another reader holds a read transaction open throughout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // BEGIN alone takes no lock; the SELECT takes the shared lock, which the open transaction then
    // holds until COMMIT.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM step_data", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THAT(load_profile(path), HasValue(profile));
    EXPECT_THAT(load_profile(path), HasValue(profile));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A path is a file name: never an SQLite URI nor one of its special names.
TEST(ProfileReaderTest, PathsAreFileNamesNeverUris) {
    const ScratchDirectory directory;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The names must be passed bare: with a directory in front they would no longer begin with
    // "file:" or equal ":memory:". The working directory belongs to the whole process, so the loop
    // uses EXPECT, which lets a failure run on to the line that restores it.
    std::filesystem::current_path(directory.path());
    const SavedProfile profile = testing::small_board(1, 3);
    for (const char* name : {"file:x.korvprof", "file:y.korvprof?mode=memory", ":memory:"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(save_profile(name, profile), Succeeded());
        EXPECT_THAT(load_profile(name), HasValue(profile));
        // Taken as SQLite's special names, the last two would open databases in memory and leave
        // no file, so a regular file under the literal name is the proof.
        EXPECT_TRUE(std::filesystem::is_regular_file(directory / name));
    }
    std::filesystem::current_path(previous);
    EXPECT_THAT(directory.names(),
                ::testing::ElementsAre(":memory:", "file:x.korvprof", "file:y.korvprof?mode=memory"));
}

}  // namespace
}  // namespace korv_store
