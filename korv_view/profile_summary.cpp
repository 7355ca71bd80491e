#include <korv_view/profile_summary.hpp>
