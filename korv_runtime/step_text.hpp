#pragma once

// Texts composed by more than one step builder (internal to korv_runtime).

#include "text_format.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korv_runtime::detail {

// `kernel` + " (" + `role` + ")"; the parentheses stay when the role is empty.
inline std::string kernel_with_role(std::string_view kernel, std::string_view role) {
    std::string out;
    out.reserve(kernel.size() + role.size() + 3);
    out.append(kernel).append(" (").append(role).append(")");
    return out;
}

// `prefix` + `index` in decimal + `suffix`: "input_0_tensor", "send_3".
inline std::string indexed_name(std::string_view prefix, std::size_t index, std::string_view suffix = {}) {
    std::string name(prefix);
    text::append_decimal(name, index);
    name += suffix;
    return name;
}

inline std::string shape_text(const std::vector<std::size_t>& shape) {
    return text::shape(std::span<const std::size_t>(shape));
}

}  // namespace korv_runtime::detail
