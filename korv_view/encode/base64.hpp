#pragma once

// Base64 (RFC 4648, with padding), for the report's data: URIs and its
// compressed figures (internal to korv_view).

#include <string>
#include <string_view>

namespace korv_view::detail {

// Appends `bytes` in base64 to `out`.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace korv_view::detail
