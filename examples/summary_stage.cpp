#include "board_stages.hpp"

namespace korv_example {

void run_summary_stage(const korv_package::ProfileReport& /*report*/, std::ostream& /*log*/) {}

}  // namespace korv_example
