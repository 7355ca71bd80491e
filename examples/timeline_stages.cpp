#include "board_stages.hpp"

namespace korv_example {

korv_package::ProfileReport run_timeline_stages(const BoardOptions& /*options*/, std::ostream& /*log*/) {
    return {.clock_hz = 1, .tiles = {}};
}

}  // namespace korv_example
