#pragma once

// The error convention of the runtime: fallible operations return Result<T>;
// invariant violations (records a consistent compiler never produces) throw
// InternalError instead.

#include <korv_exchange/exchange_error.hpp>

#include <expected>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

namespace korv_runtime {

// An owned error message, optionally carrying the ExchangeError it came from.
// Plain value: safe to copy and to hand to another thread.
class Error {
public:
    explicit Error(std::string message);
    // The message is the exchange error's display text.
    Error(korv_exchange::ExchangeError error);  // NOLINT(google-explicit-constructor): errors convert like values

    const std::string& message() const noexcept { return message_; }
    std::optional<korv_exchange::ExchangeError> exchange_error() const { return exchange_error_; }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::optional<korv_exchange::ExchangeError> exchange_error_;
};

// Writes the message.
std::ostream& operator<<(std::ostream& out, const Error& error);

template <class T>
using Result = std::expected<T, Error>;

// An invariant violation: input that a consistent compiler never produces.
class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace korv_runtime
