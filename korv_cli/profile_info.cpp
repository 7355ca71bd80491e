/*
 * Prints the facts of a saved profile, either as aligned key and value lines or as one JSON
 * object. Both writers take the same SavedProfileInfo, whose report and memory parts may each be
 * absent. The text form then prints "none" for that part, while the JSON form keeps the keys and
 * sets them to null. In the text form, the path and labels pass through terminal_text() before
 * they reach the stream.
 */
#include "profile_info.hpp"

#include <korv_analysis/counter_timeline.hpp>
#include <korv_view/encode/json_writer.hpp>
#include <korv_view/encode/microseconds_text.hpp>
#include <korv_view/encode/text_table.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace korv_cli {
namespace {

using korv_analysis::Nanoseconds;

// Microseconds below one millisecond, milliseconds from there, as the summary prints them.
std::string time_text(std::uint64_t cycles, std::uint64_t clock_hz) {
    // microseconds_text() takes thousandths of the unit it prints, so the same function serves
    // both units: nanoseconds give microseconds, and microseconds give milliseconds. 999,999 ns is
    // still printed in microseconds; 1,234,567 ns is rounded to 1235 us and printed in
    // milliseconds.
    const Nanoseconds ns = korv_analysis::cycles_to_ns(cycles, clock_hz);
    std::array<char, korv_view::detail::max_microseconds_text> text{};
    constexpr Nanoseconds ns_per_ms = 1'000'000;
    if (ns < ns_per_ms) {
        return std::string(text.data(), korv_view::detail::microseconds_text(ns, text.data())) + " \xC2\xB5s";
    }
    const Nanoseconds us = (ns + 500) / 1000;
    return std::string(text.data(), korv_view::detail::microseconds_text(us, text.data())) + " ms";
}

std::string hex(std::uint64_t value) {
    // The 19th character is the terminating null that snprintf() writes.
    std::array<char, 19> text{};  // "0x" and 16 digits
    const int length = std::snprintf(text.data(), text.size(), "0x%llx", static_cast<unsigned long long>(value));
    return {text.data(), static_cast<std::size_t>(length)};
}

// Pads keys to one width so that the values line up. It keeps a reference to the stream, which
// must outlive it.
class InfoLines {
public:
    explicit InfoLines(std::ostream& out) : out_(out) {}

    // A key may have at most `key_width` characters: the subtraction is unsigned, and a longer key
    // would wrap to a huge count of spaces. The longest key used here, "memory window", has 13 and
    // leaves two spaces.
    void line(std::string_view key, std::string_view value) {
        out_ << key << std::string(key_width - key.size(), ' ') << value << '\n';
    }

private:
    static constexpr std::size_t key_width = 15;
    std::ostream& out_;
};

}  // namespace

void write_profile_info(const std::string& path, const korv_store::SavedProfileInfo& facts, std::ostream& out) {
    using korv_view::detail::terminal_text;
    InfoLines lines(out);
    lines.line("file", terminal_text(path));
    lines.line("format", "korv profile, version " + std::to_string(facts.format_version));
    if (facts.labels.empty()) {
        lines.line("labels", "none");
    }
    for (const auto& [name, value] : facts.labels) {
        lines.line("label", terminal_text(name) + " = " + terminal_text(value));
    }
    if (const auto& report = facts.report) {
        lines.line("clock rate", std::to_string(report->clock_hz) + " Hz");
        lines.line("tiles", std::to_string(report->tiles) + ", " + std::to_string(report->tiles_with_samples) +
                                " with samples");
        lines.line("samples", std::to_string(report->samples));
        // The span is either a number of cycles or the error that explains why there is none; the
        // error's message becomes the line's value.
        if (report->span_cycles) {
            lines.line("run length", time_text(*report->span_cycles, report->clock_hz) + ", " +
                                         std::to_string(*report->span_cycles) + " cycles");
        } else {
            lines.line("run length", "unknown: " + report->span_cycles.error().message());
        }
    } else {
        lines.line("report", "none");
    }
    if (const auto& memory = facts.memory) {
        // Added in 64 bits, so that a window reaching the top of a narrower address type does not
        // wrap to a small number. The end is exclusive: base 0x1000 with 256 bytes prints "0x1000
        // to 0x1100".
        const std::uint64_t end = std::uint64_t{memory->memory_base} + memory->memory_size;
        lines.line("memory window", hex(memory->memory_base) + " to " + hex(end) + ", " +
                                        std::to_string(memory->memory_size) + " bytes");
        lines.line("memory tiles", std::to_string(memory->tiles) + ", " + std::to_string(memory->regions) + " regions");
    } else {
        lines.line("memory", "none");
    }
}

void write_profile_info_json(const std::string& path, const korv_store::SavedProfileInfo& facts, std::ostream& out) {
    using korv_view::detail::JsonObject;
    const bool written = korv_view::detail::write_json_object(out, [&](JsonObject& document) {
        document.attribute("format", "korv info");
        document.attribute("version", std::uint64_t{1});
        document.attribute("file", path);
        document.object("labels", [&](JsonObject& labels) {
            for (const auto& [name, value] : facts.labels) {
                labels.attribute(name, value);
            }
        });
        const auto& report = facts.report;
        // Writes the key in both cases, so that a reader of the JSON finds the same top-level keys
        // whether or not the file has a report.
        const auto figure = [&](std::string_view key, std::optional<std::uint64_t> value) {
            if (value) {
                document.attribute(key, *value);
            } else {
                document.attribute_null(key);
            }
        };
        figure("clock_hz", report ? std::optional(report->clock_hz) : std::nullopt);
        figure("tiles", report ? std::optional<std::uint64_t>(report->tiles) : std::nullopt);
        figure("tiles_with_samples", report ? std::optional<std::uint64_t>(report->tiles_with_samples) : std::nullopt);
        figure("samples", report ? std::optional<std::uint64_t>(report->samples) : std::nullopt);
        // Null for two reasons, no report or a report without a span. The report is tested first
        // because the span may be read only when there is one.
        figure("run_cycles", report && report->span_cycles ? std::optional(*report->span_cycles) : std::nullopt);
        if (const auto& memory = facts.memory) {
            document.object("memory", [&](JsonObject& object) {
                // The braces convert to 64 bits and would not compile for a conversion that could
                // lose digits.
                object.attribute("base", std::uint64_t{memory->memory_base});
                object.attribute("size", std::uint64_t{memory->memory_size});
                object.attribute("tiles", std::uint64_t{memory->tiles});
                object.attribute("regions", std::uint64_t{memory->regions});
            });
        } else {
            document.attribute_null("memory");
        }
    });
    // The closing newline is left out when writing the object failed.
    if (written) {
        out << '\n';
    }
}

}  // namespace korv_cli
