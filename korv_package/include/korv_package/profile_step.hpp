#pragma once

// A profile step: one timed interval on one tile, with what ran, where it sits
// in the schedule and an ordered list of name/value details.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korv_package {

enum class ProfileStepKind { Exchange, Compute, Synchronization, Idle };

// The variant's name, exactly: "Exchange", "Compute", "Synchronization", "Idle".
std::string_view to_string(ProfileStepKind kind);
std::ostream& operator<<(std::ostream& out, ProfileStepKind kind);

struct ProfileMetadata {
    std::string name;
    std::string value;
    friend bool operator==(const ProfileMetadata&, const ProfileMetadata&) = default;
};

// `metadata` is a list, not a map: its order is part of the output and a name
// may occur more than once.
struct ProfileStep {
    std::uint32_t local_index;
    std::uint32_t phase;
    std::uint32_t epoch;
    std::string operation;
    ProfileStepKind kind;
    std::string kernel;
    std::vector<ProfileMetadata> metadata;
    friend bool operator==(const ProfileStep&, const ProfileStep&) = default;
};

// Anything that reads as text: literals, std::string, std::string_view.
template <class T>
concept MetadataText = std::convertible_to<T, std::string_view>;

// Unsigned integers other than bool render as decimal digits; unsigned char is
// a number here, never a character.
template <class T>
concept MetadataInteger = std::unsigned_integral<std::remove_cvref_t<T>> &&
                          !std::same_as<std::remove_cvref_t<T>, bool> &&
                          !std::same_as<std::remove_cvref_t<T>, char8_t> &&
                          !std::same_as<std::remove_cvref_t<T>, char16_t> &&
                          !std::same_as<std::remove_cvref_t<T>, char32_t> &&
                          !std::same_as<std::remove_cvref_t<T>, wchar_t>;

template <class T>
concept MetadataBool = std::same_as<std::remove_cvref_t<T>, bool>;

template <class T>
concept MetadataValue = MetadataText<T> || MetadataInteger<T> || MetadataBool<T>;

namespace detail {

// Moves an rvalue std::string, copies everything else.
template <MetadataText T>
std::string take_text(T&& text) {
    if constexpr (std::same_as<T, std::string>) {
        return std::forward<T>(text);
    } else {
        return std::string(std::string_view(std::forward<T>(text)));
    }
}

template <MetadataValue T>
std::string render(T&& value) {
    if constexpr (MetadataBool<T>) {
        return value ? "true" : "false";
    } else if constexpr (MetadataInteger<T>) {
        char digits[20];  // 2^64 - 1 has twenty digits
        char* end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(value)).ptr;
        return {digits, end};
    } else {
        return take_text(std::forward<T>(value));
    }
}

}  // namespace detail

// Builds one metadata entry. Text values are taken as text (a string literal
// never selects the bool rendering), bools render "true"/"false" and unsigned
// integers render in decimal without sign, padding or grouping.
template <MetadataText Name, MetadataValue Value>
ProfileMetadata profile_metadata(Name&& name, Value&& value) {
    return ProfileMetadata{detail::take_text(std::forward<Name>(name)), detail::render(std::forward<Value>(value))};
}

}  // namespace korv_package
