#include <korv_store/saved_profile_timeline.hpp>

#include "profile_file.hpp"
#include "profile_rows.hpp"

#include <korv_package/profile_step.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv_store {

namespace {

using detail::Connection;
using detail::Statement;
using korv_package::ProfileMetadata;
using korv_analysis::TimelineContent;
using korv_analysis::TimelineSample;

// Decoded metadata lists kept at once, counted in entries: beyond it the
// cache starts again, so that a file whose steps each carry their own list
// costs a lookup per step, never memory per step.
constexpr std::size_t cached_metadata_entries = std::size_t{1} << 16U;

// An integer column read without the loader's checks, for values the
// checked pass reads again: out of range it is 0, never undefined.
std::uint32_t lenient_counter(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
        return 0;
    }
    return static_cast<std::uint32_t>(sqlite3_column_int64(statement, column));
}

// Metadata lists by id, each decoded from metadata_data once while cached.
// The lists were checked whole before (read_metadata_lists), in the same
// read transaction.
class MetadataLists {
public:
    MetadataLists(const Connection& connection, const std::vector<std::string>& texts)
        : select_(connection, "SELECT name, value FROM metadata_data WHERE list_id = ?1 ORDER BY position"),
          texts_(texts) {}

    const std::vector<ProfileMetadata>& list(std::uint64_t id) {
        if (const auto found = lists_.find(id); found != lists_.end()) {
            return found->second;
        }
        std::vector<ProfileMetadata> entries;
        detail::bind_integer(select_.get(), 1, id);
        while (select_.step()) {
            entries.push_back(ProfileMetadata{.name = text(0), .value = text(1)});
        }
        sqlite3_reset(select_.get());
        if (entries_ + entries.size() > cached_metadata_entries) {
            lists_.clear();
            entries_ = 0;
        }
        entries_ += entries.size();
        return lists_.emplace(id, std::move(entries)).first->second;
    }

private:
    const std::string& text(int column) {
        const std::int64_t id = sqlite3_column_int64(select_.get(), column);
        if (id < 0 || static_cast<std::uint64_t>(id) >= texts_.size()) {
            throw detail::Damaged("metadata_data refers to text " + std::to_string(id) + ", which is not there");
        }
        return texts_[static_cast<std::size_t>(id)];
    }

    Statement select_;
    const std::vector<std::string>& texts_;
    std::unordered_map<std::uint64_t, std::vector<ProfileMetadata>> lists_;
    std::size_t entries_ = 0;
};

class SavedTimeline final : public korv_analysis::TimelineSource {
public:
    SavedTimeline(const Connection& connection, std::filesystem::path path, const detail::Header& header,
                  const std::vector<detail::TileRow>& rows, const std::vector<std::string>& texts,
                  std::size_t metadata_lists, detail::RowBudget& budget, SavedTimelineProgress* progress)
        : connection_(connection),
          path_(std::move(path)),
          header_(header),
          rows_(rows),
          texts_(texts),
          budget_(budget),
          cursor_(connection, rows, texts, metadata_lists),
          counters_(connection,
                    "SELECT phase, start_cycle, cycles FROM step_data WHERE step_id >= ?1 AND step_id < ?2 "
                    "ORDER BY step_id"),
          lists_(connection, texts),
          progress_(progress) {
        Statement first(connection, "SELECT start_cycle FROM step_data WHERE step_id = ?1");
        tiles_.reserve(rows.size());
        std::uint64_t steps = 0;
        try {
            for (const detail::TileRow& row : rows) {
                std::optional<std::uint32_t> first_counter;
                if (row.step_count != 0) {
                    detail::bind_integer(first.get(), 1, row.first_step);
                    first_counter = first.step() ? lenient_counter(first.get(), 0) : 0;
                    sqlite3_reset(first.get());
                }
                tiles_.push_back(korv_analysis::TimelineTile{
                    .physical_tile = row.physical_tile, .first_counter = first_counter, .span_cycles = row.span_cycles});
                steps += row.step_count;
            }
        } catch (const std::exception&) {
            fail_in_loading_order();
        }
        if (progress_ != nullptr) {
            progress_->steps.store(steps, std::memory_order_relaxed);
        }
    }

    std::uint64_t clock_hz() const override { return header_.clock_hz.value_or(0); }  // checked when made
    std::span<const korv_analysis::TimelineTile> tiles() const override { return tiles_; }

    korv_runtime::Result<void> read_tile(std::size_t index, TimelineContent content,
                                         korv_analysis::TimelineVisitor& visitor) override {
        if (failure_) {
            return std::unexpected(*failure_);
        }
        if (index >= rows_.size()) {
            return std::unexpected(korv_runtime::Error("tile " + std::to_string(index) + " is not in the profile"));
        }
        try {
            if (content == TimelineContent::Counters) {
                try {
                    read_counters(index, visitor);
                } catch (const std::exception&) {
                    fail_in_loading_order();
                }
            } else if (index < next_tile_) {
                return std::unexpected(korv_runtime::Error("the steps of tile " + std::to_string(index) +
                                                           " are read again or out of order"));
            } else {
                read_steps(index, content == TimelineContent::Metadata, visitor);
            }
        } catch (const std::exception&) {
            failure_ = detail::current_read_error(path_);
            failed_ = std::current_exception();
            return std::unexpected(*failure_);
        }
        return {};
    }

    korv_runtime::Result<void> finish() override {
        if (failure_) {
            return std::unexpected(*failure_);
        }
        try {
            check_rest();
        } catch (const std::exception&) {
            failure_ = detail::current_read_error(path_);
            failed_ = std::current_exception();
            return std::unexpected(*failure_);
        }
        return {};
    }

    // Once the use has returned: checks what is left unchecked, raising what
    // a read met as it was raised.
    void close() {
        if (failed_) {
            std::rethrow_exception(failed_);
        }
        check_rest();
    }

private:
    // For damage met by a lookup (a tile's first counter, a tile's
    // counters), out of loading's order: raises the first damage in
    // loading's order instead, which checking the rows left meets first, and
    // the lookup's own only where that check passes. Called while the
    // lookup's exception is handled.
    [[noreturn]] void fail_in_loading_order() {
        check_rest();
        throw;
    }

    // The step rows the reads left, then the memory profile's rows, as
    // loading reads them after the steps.
    void check_rest() {
        if (checked_) {
            return;
        }
        while (next_row()) {
            pending_ = false;
        }
        if (header_.memory_window) {
            detail::check_memory(connection_, texts_, budget_);
        } else {
            detail::check_empty(connection_, "memory_tile_data", "a memory profile");
            detail::check_empty(connection_, "memory_region_data", "a memory profile");
        }
        checked_ = true;
    }

    // The next step row, the one read but not yet handed over first.
    bool next_row() {
        if (pending_) {
            return true;
        }
        if (done_ || !cursor_.next()) {
            done_ = true;
            return false;
        }
        pending_ = true;
        if (progress_ != nullptr) {
            progress_->steps_read.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    }

    void read_steps(std::size_t index, bool metadata, korv_analysis::TimelineVisitor& visitor) {
        next_tile_ = index + 1;
        while (next_row()) {
            if (cursor_.tile() > index) {
                return;  // the row of a later tile, kept for its read
            }
            pending_ = false;
            if (cursor_.tile() < index) {
                continue;  // a tile not read: checked, passed over
            }
            const detail::StepRow& row = cursor_.row();
            const std::vector<ProfileMetadata>* list =
                metadata && row.metadata ? &lists_.list(*row.metadata) : nullptr;
            const TimelineSample sample{
                .local_index = row.local_index,
                .phase = row.phase,
                .epoch = row.epoch,
                .kind = row.kind,
                .operation = *row.operation,
                .kernel = *row.kernel,
                .metadata = list != nullptr ? std::span<const ProfileMetadata>(*list)
                                            : std::span<const ProfileMetadata>(),
                .metadata_list = list != nullptr ? row.metadata.value_or(0) + 1 : 0,
                .start_cycle = row.start_cycle,
                .end_cycle = row.end_cycle};
            if (!visitor.sample(sample)) {
                return;
            }
        }
    }

    void read_counters(std::size_t index, korv_analysis::TimelineVisitor& visitor) {
        const detail::TileRow& row = rows_[index];
        sqlite3_stmt* const select = counters_.get();
        detail::bind_integer(select, 1, row.first_step);
        detail::bind_integer(select, 2, row.first_step + row.step_count);
        while (counters_.step()) {
            const std::uint32_t start = lenient_counter(select, 1);
            const TimelineSample sample{.local_index = 0,
                                        .phase = lenient_counter(select, 0),
                                        .epoch = 0,
                                        .kind = korv_package::ProfileStepKind::Compute,
                                        .operation = {},
                                        .kernel = {},
                                        .metadata = {},
                                        .metadata_list = 0,
                                        .start_cycle = start,
                                        .end_cycle = start + lenient_counter(select, 2)};
            if (!visitor.sample(sample)) {
                break;
            }
        }
        sqlite3_reset(select);
    }

    const Connection& connection_;
    std::filesystem::path path_;
    const detail::Header& header_;
    const std::vector<detail::TileRow>& rows_;
    const std::vector<std::string>& texts_;
    detail::RowBudget& budget_;
    std::vector<korv_analysis::TimelineTile> tiles_;
    detail::StepCursor cursor_;
    Statement counters_;
    MetadataLists lists_;
    SavedTimelineProgress* progress_;
    std::size_t next_tile_ = 0;  // the first tile whose steps may still be read
    bool pending_ = false;       // the cursor's row is read but not handed over
    bool done_ = false;          // the cursor is past the last row
    bool checked_ = false;       // every row is read and checked
    std::optional<korv_runtime::Error> failure_;
    std::exception_ptr failed_;
};

}  // namespace

korv_runtime::Result<void> read_saved_timeline(const std::filesystem::path& path, const TimelineUse& use,
                                               SavedTimelineProgress* progress) {
    std::optional<korv_runtime::Result<void>> used;  // none without a report
    const korv_runtime::Result<void> read = detail::read_saved_file(path, [&](const Connection& connection) {
        detail::check_tables(connection);
        detail::RowBudget budget(connection);
        const detail::Header header = detail::read_header(connection);
        detail::read_labels(connection);
        const std::vector<std::string> texts = detail::read_texts(connection);
        const std::size_t lists = detail::read_metadata_lists(connection, texts, nullptr);
        if (header.clock_hz) {
            const std::vector<detail::TileRow> tiles = detail::read_tile_rows(connection, budget);
            SavedTimeline source(connection, path, header, tiles, texts, lists, budget, progress);
            used = use(source);
            source.close();
            return;
        }
        detail::check_empty(connection, "tile_data", "a report");
        detail::check_empty(connection, "step_data", "a report");
        if (header.memory_window) {
            detail::check_memory(connection, texts, budget);
        } else {
            detail::check_empty(connection, "memory_tile_data", "a memory profile");
            detail::check_empty(connection, "memory_region_data", "a memory profile");
        }
    });
    if (!read) {
        return read;
    }
    if (!used) {
        return std::unexpected(korv_runtime::Error(path.string() + " holds no profile report"));
    }
    return *used;
}

}  // namespace korv_store
