#include <korv_view/memory_map.hpp>
