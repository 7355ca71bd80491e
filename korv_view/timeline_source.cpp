/*
 * Presents a profile report held in memory as a timeline source. Construction records each tile's
 * number and first counter, and read_tile then hands that tile's samples to a visitor in list
 * order. Nothing is copied from the steps: the texts and metadata handed over are views into the
 * report, which must outlive this object and stay unchanged.
 */
#include <korv_view/timeline_source.hpp>

namespace korv_view {

ReportTimeline::ReportTimeline(const korv_package::ProfileReport& report) : report_(&report) {
    tiles_.reserve(report.tiles.size());
    for (const korv_package::TileProfile& tile : report.tiles) {
        // first_counter is the start of the first sample listed, not the smallest start, and stays
        // empty for a tile without samples.
        tiles_.push_back(TimelineTile{
            .physical_tile = tile.physical_tile,
            .first_counter = tile.samples.empty() ? std::nullopt
                                                  : std::optional<std::uint32_t>(tile.samples.front().start_cycle),
            .span_cycles = std::nullopt});
    }
}

korv_runtime::Result<void> ReportTimeline::read_tile(std::size_t index, TimelineContent content,
                                                     TimelineVisitor& visitor) {
    const bool steps = content != TimelineContent::Counters;
    const bool metadata = content == TimelineContent::Metadata;
    // at() throws for an index past the last tile.
    for (const korv_package::CycleSample& sample : report_->tiles.at(index).samples) {
        const korv_package::ProfileStep& step = sample.step;
        const TimelineSample handed{
            .local_index = step.local_index,
            .phase = step.phase,
            .epoch = step.epoch,
            .kind = step.kind,
            .operation = steps ? std::string_view(step.operation) : std::string_view(),
            .kernel = steps ? std::string_view(step.kernel) : std::string_view(),
            .metadata = metadata ? std::span<const korv_package::ProfileMetadata>(step.metadata)
                                 : std::span<const korv_package::ProfileMetadata>(),
            .metadata_list = 0,
            .start_cycle = sample.start_cycle,
            .end_cycle = sample.end_cycle};
        // A visitor that returns false ends the tile early, and that still counts as success.
        if (!visitor.sample(handed)) {
            break;
        }
    }
    return {};
}

}  // namespace korv_view
