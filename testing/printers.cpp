#include <korv_testing/printers.hpp>

#include <ostream>

namespace korv_package {

void PrintTo(const ProfileMetadata& entry, std::ostream* out) { *out << entry.name << " = \"" << entry.value << '"'; }

void PrintTo(const ProfileStep& step, std::ostream* out) {
    *out << "{" << step.kind << " #" << step.local_index << " phase " << step.phase << " epoch " << step.epoch
         << ", operation \"" << step.operation << "\", kernel \"" << step.kernel << "\", metadata [";
    const char* separator = "";
    for (const ProfileMetadata& entry : step.metadata) {
        *out << separator;
        PrintTo(entry, out);
        separator = ", ";
    }
    *out << "]}";
}

void PrintTo(const CycleSample& sample, std::ostream* out) {
    *out << "{cycles " << sample.start_cycle << ".." << sample.end_cycle << ", ";
    PrintTo(sample.step, out);
    *out << "}";
}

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
    if (region.tensor) {
        *out << *region.tensor;
    } else {
        *out << "none";
    }
    *out << ", live " << region.live_from << ".." << region.live_until << "}";
}

}  // namespace korv_package::memory_profile

namespace korv_runtime {

void PrintTo(const Error& error, std::ostream* out) {
    *out << "Error(\"" << error.message() << "\")";
}

void PrintTo(const ProfileBoundary& boundary, std::ostream* out) {
    *out << "{after_sync " << boundary.after_sync << ", after_step " << boundary.after_step << "}";
}

}  // namespace korv_runtime
