/*
 * Implements the runtime error: a plain message, or an exchange error kept beside the display text
 * made from it.
 */
#include <korv_runtime/error.hpp>

#include <ostream>
#include <utility>

namespace korv_runtime {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(korv_exchange::ExchangeError error) : message_(korv_exchange::to_string(error)), exchange_error_(error) {}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

}  // namespace korv_runtime
