/*
 * Turns a run's memory summary, or the memory comparison of two runs, into JSON documents. Each
 * helper adds one member or group of members to an object that its caller has open, so the order
 * of the calls is the order of the keys in the output. The figures arrive already worked out and
 * are written as they stand, with lists in the order they hold. Both public writers go through
 * write_memory_document, which ends the document and ties stream failures to an error message.
 * Missing values mostly appear as null, but a gate that was not applied leaves no key at all.
 */
#include <korv_view/memory_json.hpp>

#include "encode/checked_output.hpp"
#include <korv_view/encode/json_writer.hpp>

#include <cstdint>
#include <ostream>
#include <string_view>
#include <utility>

namespace korv_view {
namespace {

using korv_analysis::CategoryMemory;
using korv_analysis::FullestPeak;
using korv_analysis::LivenessPoint;
using korv_analysis::MemoryComparison;
using korv_analysis::MemorySummary;
using korv_analysis::NameMemory;
using korv_analysis::NamePeakChange;
using korv_analysis::PeakRegion;
using korv_analysis::TileMemorySummary;
using korv_analysis::TilePeakChange;

using detail::JsonArray;
using detail::JsonObject;

// Without a gate nothing is written, not even null, so the presence of the key tells a reader that
// a limit was applied. The limit goes out as a JSON string: "0.5" stays exactly that text and
// never passes through a floating-point number. The key is a parameter because the summary calls
// it "gate" and a comparison "memory_gate".
void write_gate(JsonObject& document, std::string_view key, const std::optional<GateVerdict>& gate) {
    if (gate) {
        document.object(key, [&](JsonObject& object) {
            object.attribute("allowed_percent", gate->allowed_percent);
            object.attribute_boolean("passed", gate->passed);
        });
    }
}

void write_tiles(JsonObject& document, const MemorySummary& summary) {
    document.array("tiles", [&](JsonArray& tiles) {
        for (const TileMemorySummary& tile : summary.tiles) {
            tiles.object([&](JsonObject& object) {
                // The braces only allow a widening conversion: if the field's type ever became one
                // that might not fit in 64 unsigned bits, this would stop compiling instead of
                // silently changing the number. The same holds for the other braced conversions
                // below.
                object.attribute("logical_tile", std::uint64_t{tile.logical_tile});
                object.attribute("physical_tile", std::uint64_t{tile.physical_tile});
                object.attribute("regions", std::uint64_t{tile.regions});
                object.attribute("covered_bytes", tile.covered_bytes);
                object.attribute("peak_live_bytes", tile.peak_live_bytes);
                object.attribute("peak_moment", std::uint64_t{tile.peak_moment});
                object.attribute("outside_bytes", tile.outside_bytes);
                object.attribute("always_live_bytes", tile.always_live_bytes);
            });
        }
    });
}

// Writes the points in the order the summary holds them, without sorting or merging. Each carries
// its own moment, so a reader need not derive it from the position in the array.
void write_liveness(JsonObject& document, const MemorySummary& summary) {
    document.array("liveness", [&](JsonArray& points) {
        for (const LivenessPoint& point : summary.liveness) {
            points.object([&](JsonObject& object) {
                object.attribute("moment", std::uint64_t{point.moment});
                object.attribute("live_bytes", point.live_bytes);
                object.attribute("fullest_logical_tile", std::uint64_t{point.fullest_logical_tile});
                object.attribute("fullest_bytes", point.fullest_bytes);
            });
        }
    });
}

void write_region(JsonObject& object, const PeakRegion& region) {
    object.attribute("region", std::uint64_t{region.region});
    object.attribute("name", region.name);
    object.attribute("category", region.category);
    // Tests whether a number is present, not its value: tensor 0 is written as 0, and only a
    // region without a tensor gets null. The key is there either way, so every region has the same
    // members. live_until below follows the same rule.
    if (region.tensor) {
        object.attribute("tensor", std::uint64_t{*region.tensor});
    } else {
        object.attribute_null("tensor");
    }
    object.attribute("address", std::uint64_t{region.address});
    object.attribute("size", std::uint64_t{region.size});
    object.attribute("live_from", std::uint64_t{region.live_from});
    if (region.live_until) {
        object.attribute("live_until", std::uint64_t{*region.live_until});
    } else {
        object.attribute_null("live_until");
    }
}

// A summary without a peak writes "peak": null and returns before the optional is dereferenced.
// Otherwise the object repeats the tile's own peak figures and lists its regions through
// write_region, so it can be read without looking the tile up in "tiles".
void write_peak(JsonObject& document, const MemorySummary& summary) {
    if (!summary.peak) {
        document.attribute_null("peak");
        return;
    }
    const korv_analysis::TilePeak& peak = *summary.peak;
    document.object("peak", [&](JsonObject& object) {
        object.attribute("logical_tile", std::uint64_t{peak.logical_tile});
        object.attribute("physical_tile", std::uint64_t{peak.physical_tile});
        object.attribute("peak_live_bytes", peak.peak_live_bytes);
        object.attribute("peak_moment", std::uint64_t{peak.peak_moment});
        object.array("regions", [&](JsonArray& regions) {
            for (const PeakRegion& region : peak.regions) {
                regions.object([&](JsonObject& entry) { write_region(entry, region); });
            }
        });
    });
}

// Writes two sibling arrays, "categories" and then "names", straight into the document. Entries of
// both carry region and byte counts, but only names also say how many tiles they occur on.
void write_texts(JsonObject& document, const MemorySummary& summary) {
    document.array("categories", [&](JsonArray& categories) {
        for (const CategoryMemory& category : summary.categories) {
            categories.object([&](JsonObject& object) {
                object.attribute("category", category.category);
                object.attribute("regions", std::uint64_t{category.regions});
                object.attribute("bytes", category.bytes);
                object.attribute("peak_bytes", category.peak_bytes);
            });
        }
    });
    document.array("names", [&](JsonArray& names) {
        for (const NameMemory& name : summary.names) {
            names.object([&](JsonObject& object) {
                object.attribute("name", name.name);
                object.attribute("tiles", std::uint64_t{name.tiles});
                object.attribute("regions", std::uint64_t{name.regions});
                object.attribute("bytes", name.bytes);
                object.attribute("peak_bytes", name.peak_bytes);
            });
        }
    });
}

// Describes one run of a comparison under the given key. A side with no fullest tile writes null
// for it, since 0 is a tile number like the others, while the peak and the size are written in
// both cases.
void write_side(JsonObject& document, std::string_view key, const FullestPeak& side) {
    document.object(key, [&](JsonObject& object) {
        if (side.logical_tile) {
            object.attribute("fullest_logical_tile", std::uint64_t{*side.logical_tile});
        } else {
            object.attribute_null("fullest_logical_tile");
        }
        object.attribute("peak_live_bytes", side.peak_live_bytes);
        object.attribute("size", std::uint64_t{side.memory_size});
    });
}

// Needs a comparison that exists; write_memory_members handles the null pointer before calling.
// The "before", "after" and "tiles" written here sit inside "memory", so they do not clash with
// the members of the same names at the top level of a comparison document.
void write_comparison(JsonObject& document, const MemoryComparison& comparison) {
    document.object("memory", [&](JsonObject& memory) {
        write_side(memory, "before", comparison.before);
        write_side(memory, "after", comparison.after);
        memory.array("tiles", [&](JsonArray& tiles) {
            for (const TilePeakChange& tile : comparison.tiles) {
                tiles.object([&](JsonObject& object) {
                    object.attribute("logical_tile", std::uint64_t{tile.logical_tile});
                    object.attribute("before_peak", tile.before_peak);
                    object.attribute("after_peak", tile.after_peak);
                });
            }
        });
        memory.array("names", [&](JsonArray& names) {
            for (const NamePeakChange& name : comparison.names) {
                names.object([&](JsonObject& object) {
                    object.attribute("name", name.name);
                    object.attribute("before_peak_bytes", name.before_peak_bytes);
                    object.attribute("after_peak_bytes", name.after_peak_bytes);
                });
            }
        });
    });
}

// One document and the newline that ends it, as the other documents are written.
template <class Body>
korv_runtime::Result<void> write_memory_document(std::ostream& out, const char* failure_message, Body&& body) {
    return detail::write_checked(out, failure_message, [&] {
        // The newline follows only a document that was written whole. When write_json_object gives
        // false the lambda just ends, having nothing to return, and reporting the failure under
        // failure_message is left to write_checked.
        if (detail::write_json_object(out, std::forward<Body>(body))) {
            out << '\n';
        }
    });
}

}  // namespace

// The two members treat absence differently: "memory" is always written, as null when the pointer
// is null, while "memory_gate" appears only with a gate. The pointer is borrowed for the length of
// the call, so the comparison must outlive it.
void detail::write_memory_members(JsonObject& document, const MemoryMembers& memory) {
    if (memory.memory != nullptr) {
        write_comparison(document, *memory.memory);
    } else {
        document.attribute_null("memory");
    }
    write_gate(document, "memory_gate", memory.gate);
}

// Opens with the format name and version so that a program can tell what it holds before reading
// on. Label names become keys of their own object, where they cannot collide with the document's
// members, and an empty map gives an empty object. The gate comes last, so a document without one
// is the same up to that point.
korv_runtime::Result<void> write_memory_summary_json(const MemorySummary& summary, std::ostream& out,
                                                     const std::map<std::string, std::string>& labels,
                                                     const std::optional<GateVerdict>& gate) {
    return write_memory_document(out, "memory output failed", [&](JsonObject& document) {
        document.attribute("format", "korv memory");
        document.attribute("version", std::uint64_t{1});
        document.object("labels", [&](JsonObject& object) {
            for (const auto& [name, value] : labels) {
                object.attribute(name, value);
            }
        });
        document.attribute("base", std::uint64_t{summary.memory_base});
        document.attribute("size", std::uint64_t{summary.memory_size});
        document.attribute("always_live_bytes", summary.always_live_bytes);
        write_tiles(document, summary);
        write_liveness(document, summary);
        write_peak(document, summary);
        write_texts(document, summary);
        write_gate(document, "gate", gate);
    });
}

// Carries the same format name and version as the full comparison, so a reader needs no second
// code path, only a check for null. Its error message is the comparison's too, not the "memory
// output failed" of the summary.
korv_runtime::Result<void> write_memory_only_comparison_json(const MemoryMembers& memory, std::ostream& out) {
    return write_memory_document(out, "comparison output failed", [&](JsonObject& document) {
        document.attribute("format", "korv comparison");
        document.attribute("version", std::uint64_t{1});
        // Every member a report gives, null, in the full document's order.
        for (const std::string_view key :
             {"before", "after", "phases", "operations", "causes", "kernels", "synchronizations", "tiles"}) {
            // Keys added to or removed from the full document have to be matched in this list by
            // hand, as nothing here ties the two together.
            document.attribute_null(key);
        }
        detail::write_memory_members(document, memory);
    });
}

}  // namespace korv_view
