#include <korv_view/trace_export.hpp>
