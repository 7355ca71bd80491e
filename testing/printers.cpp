/*
 * Turns profile, memory-summary and runtime records into one-line text, so that a failed
 * GoogleTest comparison shows field values instead of raw bytes. Each overload sits in the
 * namespace of the type it prints, because GoogleTest finds PrintTo by argument-dependent lookup.
 * Larger records print their parts through the overloads of the smaller ones: a report calls down
 * to tiles, samples, steps and metadata, and a memory summary passes its lists to a shared helper.
 * The functions write to the stream they are given and keep no state between calls.
 */
#include <korv_testing/printers.hpp>

#include <ostream>
#include <vector>

namespace korv_package {

void PrintTo(const ProfileMetadata& entry, std::ostream* out) { *out << entry.name << " = \"" << entry.value << '"'; }

// The strings are quoted so that an empty operation or kernel shows as "" rather than as a gap.
// Quotes inside a string are not escaped.
void PrintTo(const ProfileStep& step, std::ostream* out) {
    *out << "{" << step.kind << " #" << step.local_index << " phase " << step.phase << " epoch " << step.epoch
         << ", operation \"" << step.operation << "\", kernel \"" << step.kernel << "\", metadata [";
    // Empty before the first entry and a comma from then on, so three entries get two separators
    // and an empty list prints as [].
    const char* separator = "";
    for (const ProfileMetadata& entry : step.metadata) {
        *out << separator;
        PrintTo(entry, out);
        separator = ", ";
    }
    *out << "]}";
}

// Prints the raw counter values, not a duration. A sample that wraps therefore shows an end below
// its start: 0xFFFFFF00 to 0x100 prints as 4294967040..256.
void PrintTo(const CycleSample& sample, std::ostream* out) {
    *out << "{cycles " << sample.start_cycle << ".." << sample.end_cycle << ", ";
    PrintTo(sample.step, out);
    *out << "}";
}

// A tile without samples still prints, for example {tile 5, samples []}, so it can be told from a
// tile that is absent.
void PrintTo(const TileProfile& tile, std::ostream* out) {
    *out << "{tile " << tile.physical_tile << ", samples [";
    const char* separator = "";
    for (const CycleSample& sample : tile.samples) {
        *out << separator;
        PrintTo(sample, out);
        separator = ", ";
    }
    *out << "]}";
}

void PrintTo(const ProfileReport& report, std::ostream* out) {
    *out << "{clock_hz " << report.clock_hz << ", tiles [";
    const char* separator = "";
    for (const TileProfile& tile : report.tiles) {
        *out << separator;
        PrintTo(tile, out);
        separator = ", ";
    }
    *out << "]}";
}

}  // namespace korv_package

namespace korv_package::memory_profile {

void PrintTo(const MemoryRegion& region, std::ostream* out) {
    *out << "{address " << region.address << ", size " << region.size << ", " << region.category << ", \""
         << region.name << "\", tensor ";
    // Tests for presence, not for value, so tensor 0 prints as 0 and only an unset one prints as
    // none.
    if (region.tensor) {
        *out << *region.tensor;
    } else {
        *out << "none";
    }
    *out << ", live " << region.live_from << ".." << region.live_until << "}";
}

}  // namespace korv_package::memory_profile

namespace korv_analysis {

namespace {

// PrintTo depends on Record, so the call is resolved by argument-dependent lookup at
// instantiation. That lets this template stand above the overloads it uses, as long as the element
// type lives in their namespace.
template <class Record>
void print_list(const std::vector<Record>& records, std::ostream* out) {
    *out << "[";
    const char* separator = "";
    for (const Record& record : records) {
        *out << separator;
        PrintTo(record, out);
        separator = ", ";
    }
    *out << "]";
}

}  // namespace

void PrintTo(const TileMemorySummary& tile, std::ostream* out) {
    *out << "{logical " << tile.logical_tile << ", physical " << tile.physical_tile << ", regions " << tile.regions
         << ", covered " << tile.covered_bytes << ", peak " << tile.peak_live_bytes << " at " << tile.peak_moment
         << ", outside " << tile.outside_bytes << ", always live " << tile.always_live_bytes << "}";
}

void PrintTo(const LivenessPoint& point, std::ostream* out) {
    *out << "{moment " << point.moment << ", live " << point.live_bytes << ", fullest logical "
         << point.fullest_logical_tile << " with " << point.fullest_bytes << "}";
}

void PrintTo(const PeakRegion& region, std::ostream* out) {
    *out << "{region " << region.region << ", \"" << region.name << "\", " << region.category << ", tensor ";
    if (region.tensor) {
        *out << *region.tensor;
    } else {
        *out << "none";
    }
    *out << ", address " << region.address << ", size " << region.size << ", live " << region.live_from << "..";
    // An unset end of life prints as end, so a region live from moment 4 with no end reads 4..end.
    if (region.live_until) {
        *out << *region.live_until;
    } else {
        *out << "end";
    }
    *out << "}";
}

void PrintTo(const TilePeak& peak, std::ostream* out) {
    *out << "{logical " << peak.logical_tile << ", physical " << peak.physical_tile << ", peak " << peak.peak_live_bytes
         << " at " << peak.peak_moment << ", regions ";
    print_list(peak.regions, out);
    *out << "}";
}

void PrintTo(const CategoryMemory& category, std::ostream* out) {
    *out << "{\"" << category.category << "\", regions " << category.regions << ", bytes " << category.bytes
         << ", at the peaks " << category.peak_bytes << "}";
}

void PrintTo(const NameMemory& name, std::ostream* out) {
    *out << "{\"" << name.name << "\", tiles " << name.tiles << ", regions " << name.regions << ", bytes "
         << name.bytes << ", at the peaks " << name.peak_bytes << "}";
}

// The window is written as base + size, not as a range, so the second number is a length and not
// an end address.
void PrintTo(const MemorySummary& summary, std::ostream* out) {
    *out << "{window " << summary.memory_base << " + " << summary.memory_size << ", tiles ";
    print_list(summary.tiles, out);
    *out << ", always live " << summary.always_live_bytes << ", liveness ";
    print_list(summary.liveness, out);
    *out << ", fullest ";
    // The value is streamed directly, while the peak below is a record and needs its own PrintTo.
    if (summary.fullest) {
        *out << *summary.fullest;
    } else {
        *out << "none";
    }
    *out << ", peak ";
    if (summary.peak) {
        PrintTo(*summary.peak, out);
    } else {
        *out << "none";
    }
    *out << ", categories ";
    print_list(summary.categories, out);
    *out << ", names ";
    print_list(summary.names, out);
    *out << "}";
}

}  // namespace korv_analysis

namespace korv_runtime {

// Only the message is printed, so two errors with equal messages look alike in the output.
void PrintTo(const Error& error, std::ostream* out) {
    *out << "Error(\"" << error.message() << "\")";
}

void PrintTo(const ProfileBoundary& boundary, std::ostream* out) {
    *out << "{after_sync " << boundary.after_sync << ", after_step " << boundary.after_step << "}";
}

}  // namespace korv_runtime
