/*
 * Presents a profile report that is already in memory as a timeline: the constructor makes one
 * entry for each tile, and read_tile hands that tile's samples, in stored order, to a visitor.
 * Both use the same tile index. The report is held by pointer, and the text and metadata handed
 * out are views into it, so it must outlive this object and stay unchanged while those views are
 * in use.
 */
#include <korv_analysis/timeline_source.hpp>

namespace korv_analysis {

namespace {

// Counted in samples: handling sample 0 prefetches for sample 4, so the first four samples get no
// prefetch of their own.
constexpr std::size_t metadata_prefetch_distance = 4;

}  // namespace

ReportTimeline::ReportTimeline(const korv_package::ProfileReport& report) : report_(&report) {
    tiles_.reserve(report.tiles.size());
    for (const korv_package::TileProfile& tile : report.tiles) {
        // A tile without samples has no first counter, which keeps it apart from one whose counter
        // starts at 0.
        tiles_.push_back(TimelineTile{
            .physical_tile = tile.physical_tile,
            .first_counter = tile.samples.empty() ? std::nullopt
                                                  : std::optional<std::uint32_t>(tile.samples.front().start_cycle),
            .span_cycles = std::nullopt});
    }
}

// An index out of range makes at() throw instead of giving a failed Result.
korv_runtime::Result<void> ReportTimeline::read_tile(std::size_t index, TimelineContent content,
                                                     TimelineVisitor& visitor) {
    const bool steps = content != TimelineContent::Counters;
    const bool metadata = content == TimelineContent::Metadata;
    const std::vector<korv_package::CycleSample>& samples = report_->tiles.at(index).samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (metadata && i + metadata_prefetch_distance < samples.size()) {
            // A step's metadata lies elsewhere on the heap: asked for a few
            // samples ahead, it is in the cache when its sample is written.
            const auto* const entries =
                reinterpret_cast<const char*>(samples[i + metadata_prefetch_distance].step.metadata.data());
            const std::size_t bytes =
                samples[i + metadata_prefetch_distance].step.metadata.size() * sizeof(korv_package::ProfileMetadata);
            // At most eight 64-byte steps are asked for: 600 bytes of entries are touched at
            // offsets 0 to 448 and the rest is left out.
            for (std::size_t line = 0; line < bytes && line < std::size_t{8} * 64; line += 64) {
                __builtin_prefetch(entries + line);
            }
        }
        const korv_package::CycleSample& sample = samples[i];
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
        // A visitor that returns false ends this tile early, and the call still succeeds.
        if (!visitor.sample(handed)) {
            break;
        }
    }
    return {};
}

}  // namespace korv_analysis
