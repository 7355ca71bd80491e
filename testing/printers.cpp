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

}  // namespace korv_package

namespace korv_runtime {

void PrintTo(const Error& error, std::ostream* out) {
    *out << "Error(\"" << error.message() << "\")";
}

void PrintTo(const ProfileBoundary& boundary, std::ostream* out) {
    *out << "{after_sync " << boundary.after_sync << ", after_step " << boundary.after_step << "}";
}

}  // namespace korv_runtime
