#pragma once

// A saved profile's report as a timeline source (korv_view's
// TimelineSource), read straight from the file's rows: the timeline writers
// take a saved run without it being loaded, in memory that does not grow
// with its samples.

#include <korv_runtime/error.hpp>
#include <korv_view/timeline_source.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace korv_store {

// How far a read has come, for a progress line; read from any thread.
struct SavedTimelineProgress {
    std::atomic<std::uint64_t> steps{0};       // the file's step rows, once its tiles are read
    std::atomic<std::uint64_t> steps_read{0};  // of those, read so far
};

using TimelineUse = std::function<korv_runtime::Result<void>(korv_view::TimelineSource&)>;

// Opens the saved profile at `path` and calls `use` with its report as a
// source, inside one read transaction. The source's reads of a tile's
// samples with their steps step through the file's step rows in order, once
// (rows of tiles not read are checked and passed over); its reads of
// counters only are separate lookups. Metadata lists are decoded when first
// used and kept in a bounded cache.
//
// Errors are load_profile's followed by `use`'s own, as loading the file
// and then handing the report to `use` would give them: the file is checked
// whole, as load_profile checks it (what the reads passed over - the
// memory profile's rows too - is read by the source's finish(), which the
// writers call before they return, or else once `use` returns), and its
// error comes first
// ("cannot open PATH: REASON", "PATH is not a korv profile", "PATH has
// profile format version N; ...", "PATH is damaged: WHAT"); then "PATH
// holds no profile report" (without calling `use`); then what `use` gave. A
// read that meets damage gives the same error to `use` at once.
korv_runtime::Result<void> read_saved_timeline(const std::filesystem::path& path, const TimelineUse& use,
                                               SavedTimelineProgress* progress = nullptr);

}  // namespace korv_store
