#include "board_stages.hpp"

namespace korv_example {

void run_memory_stages(const BoardOptions& /*options*/, std::ostream& /*log*/) {}

}  // namespace korv_example
