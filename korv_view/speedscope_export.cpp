#include <korv_view/trace_export.hpp>

namespace korv_view {

korv_runtime::Result<void> write_speedscope_json(const korv_package::ProfileReport&, std::ostream&,
                                                 const TraceExportOptions&) {
    return std::unexpected(korv_runtime::Error("not built yet"));
}

}  // namespace korv_view
