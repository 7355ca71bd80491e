#pragma once

// A run's timeline as the timeline writers read it (write_trace_event_json,
// write_speedscope_json): the board's clock and tiles up front, then the
// samples of one tile at a time, in recording order. A report in memory is
// one source (ReportTimeline); a saved profile read row by row is another
// (korv_store's read_saved_timeline), so that each format is written by one
// piece of code whatever holds the run. Only korv_package and korv_runtime
// types appear here: a reader of runs can be a source without depending on
// the writers.

#include <korv_package/profile_report.hpp>
#include <korv_package/profile_step.hpp>
#include <korv_runtime/error.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korv_view {

struct TimelineTile {
    std::uint32_t physical_tile;
    // The start counter of the tile's first sample; none without samples.
    std::optional<std::uint32_t> first_counter;
    // The tile's last end on its unwrapped clock (0 without samples), where
    // the source knows it without reading the samples.
    std::optional<std::uint64_t> span_cycles;
};

// One sample as a source hands it over. `operation` and `kernel` stay valid
// while the source lives (writers keep names, not copies); `metadata` until
// the visitor returns.
struct TimelineSample {
    std::uint32_t local_index;
    std::uint32_t phase;
    std::uint32_t epoch;
    korv_package::ProfileStepKind kind;
    std::string_view operation;
    std::string_view kernel;
    std::span<const korv_package::ProfileMetadata> metadata;
    // Not zero where the source knows its metadata lists by number: within
    // one source, samples with the same number carry the same list.
    std::uint64_t metadata_list;
    std::uint32_t start_cycle;
    std::uint32_t end_cycle;
};

// What each sample of a read must carry.
enum class TimelineContent {
    Counters,  // the phase and the counters only (the rest is empty)
    Steps,     // everything but the metadata
    Metadata,  // everything
};

class TimelineVisitor {
public:
    // Called for each sample in order; false stops the read (the output failed).
    virtual bool sample(const TimelineSample& sample) = 0;

protected:
    TimelineVisitor() = default;
    TimelineVisitor(const TimelineVisitor&) = default;
    TimelineVisitor& operator=(const TimelineVisitor&) = default;
    TimelineVisitor(TimelineVisitor&&) = default;
    TimelineVisitor& operator=(TimelineVisitor&&) = default;
    ~TimelineVisitor() = default;
};

class TimelineSource {
public:
    virtual std::uint64_t clock_hz() const = 0;
    // In report order.
    virtual std::span<const TimelineTile> tiles() const = 0;
    // Hands the samples of tile `index` (into tiles()) to `visitor`, in
    // recording order. Reads of Counters may come in any order and any
    // number of times; reads of more than Counters come in ascending tile
    // order, each tile at most once (a file is read as one stream). Errors
    // are the source's own (a saved profile's damage, as load_profile names
    // it); after one, every read gives it again.
    virtual korv_runtime::Result<void> read_tile(std::size_t index, TimelineContent content,
                                                 TimelineVisitor& visitor) = 0;
    // After the last read: checks what the reads passed over (a file's
    // remaining rows), with the same errors. The writers call it before they
    // return, so that a document they call written comes from a sound source.
    virtual korv_runtime::Result<void> finish() = 0;

protected:
    TimelineSource() = default;
    TimelineSource(const TimelineSource&) = default;
    TimelineSource& operator=(const TimelineSource&) = default;
    TimelineSource(TimelineSource&&) = default;
    TimelineSource& operator=(TimelineSource&&) = default;
    ~TimelineSource() = default;
};

// A report in memory as a timeline source; `report` must outlive it. Reads
// never fail and may come in any order.
class ReportTimeline final : public TimelineSource {
public:
    explicit ReportTimeline(const korv_package::ProfileReport& report);

    std::uint64_t clock_hz() const override { return report_->clock_hz; }
    std::span<const TimelineTile> tiles() const override { return tiles_; }
    korv_runtime::Result<void> read_tile(std::size_t index, TimelineContent content,
                                         TimelineVisitor& visitor) override;
    korv_runtime::Result<void> finish() override { return {}; }

private:
    const korv_package::ProfileReport* report_;
    std::vector<TimelineTile> tiles_;
};

}  // namespace korv_view
