/*
 * Points stderr at a temporary file, lets a Progress draw and be destroyed, and compares the
 * captured bytes with the expected line. The helper restores stderr and the environment before it
 * reads, so each case starts from the same state. The test then walks a table of figures, from
 * none at all to a sync in progress.
 */
#include "progress.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace korv_cli {
namespace {

// What a Progress drew on stderr, drawn at once, then cleared.
std::string drawn(const std::string& what, ProgressFigures figures) {
    ::setenv("KORV_PROGRESS_DELAY_MS", "0", 1);  // NOLINT(concurrency-mt-unsafe): no other thread runs
    // A temporary file holds whatever is written without a reader, where a pipe could fill up and
    // block the writer.
    std::FILE* capture = std::tmpfile();
    // Keeps the real stderr open under another number, since dup2 closes what descriptor 2
    // referred to.
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    { const Progress progress(true, what, figures); }
    ::dup2(saved, 2);
    ::close(saved);
    ::unsetenv("KORV_PROGRESS_DELAY_MS");  // NOLINT(concurrency-mt-unsafe)
    std::string text;
    // Descriptor 2 shared this file's offset, so it now stands after the last byte drawn.
    std::fseek(capture, 0, SEEK_SET);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

TEST(ProgressTest, ShowsTheShareOfRowsTheBytesAndTheSync) {
    const std::atomic<std::uint64_t> bytes{120'400'000};
    const std::atomic<std::uint64_t> none{0};
    const std::atomic<std::uint64_t> done{41};
    const std::atomic<std::uint64_t> rows{100};
    const std::atomic<std::uint64_t> past{150};  // read ahead of a count that was not updated: never over 100 %
    const std::atomic<bool> writing{false};
    const std::atomic<bool> syncing{true};
    struct Case {
        std::string name;
        ProgressFigures figures;
        std::string line;
    };
    const std::vector<Case> cases{
        {"time only", {}, "loading x: 0.0 s"},
        {"bytes", {.bytes = &bytes}, "loading x: 120.4 MB, 0.0 s"},
        {"rows and bytes", {.bytes = &bytes, .rows_done = &done, .rows = &rows, .syncing = &writing},
         "loading x: 41 % of rows, 120.4 MB, 0.0 s"},
        {"rows not yet counted", {.bytes = nullptr, .rows_done = &done, .rows = &none}, "loading x: 0.0 s"},
        {"rows past the count", {.bytes = nullptr, .rows_done = &past, .rows = &rows}, "loading x: 100 % of rows, 0.0 s"},
        {"syncing", {.bytes = &bytes, .rows_done = &done, .rows = &rows, .syncing = &syncing},
         "loading x: syncing, 120.4 MB, 0.0 s"},
    };
    for (const Case& c : cases) {
        // Drawn at once, perhaps redrawn by the line's thread, then cleared.
        const std::string text = drawn("loading x", c.figures);
        // Only the start and end are compared, because the number of redraws between them depends
        // on timing.
        EXPECT_THAT(text, ::testing::StartsWith("\r" + c.line + "\x1b[K")) << c.name;
        EXPECT_THAT(text, ::testing::EndsWith("\r\x1b[K")) << c.name;
    }
}

}  // namespace
}  // namespace korv_cli
