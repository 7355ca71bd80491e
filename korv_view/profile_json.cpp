/*
 * Turns a profile summary, or the comparison of two profiles, into one JSON object followed by a
 * newline on the caller's stream. Both public writers hand a lambda to write_document, which runs
 * it through write_json_object inside write_checked, so a failing stream comes back as an error
 * Result whose message names the kind of document. The lambda passes its open JsonObject to small
 * helpers, which nest further objects and arrays through callbacks. The helpers keep no state, so
 * the order of the calls is the order of the keys, and moving a call changes the format.
 */
#include <korv_view/profile_json.hpp>

#include "encode/checked_output.hpp"
#include "finding_text.hpp"
#include <korv_view/encode/json_writer.hpp>

#include <korv_package/profile_step.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_view {
namespace {

using korv_analysis::CauseSummary;
using korv_analysis::Finding;
using korv_analysis::KindCycles;
using korv_analysis::OperationChange;
using korv_analysis::OperationSummary;
using korv_analysis::PhaseChange;
using korv_analysis::PhaseSummary;
using korv_analysis::ProfileComparison;
using korv_analysis::ProfileSummary;
using korv_analysis::SyncSummary;
using korv_analysis::TileSummary;

using detail::JsonArray;
using detail::JsonObject;

// Opens its own object under the key, so callers pass the parent and must not open one first.
// Board totals, a tile's cycles and both sides of a tile change come through here, so a renamed
// key changes both documents.
void write_kinds(JsonObject& object, std::string_view key, const KindCycles& cycles) {
    object.object(key, [&](JsonObject& kinds) {
        kinds.attribute("compute", cycles.compute);
        kinds.attribute("idle", cycles.idle);
        kinds.attribute("synchronization", cycles.synchronization);
        kinds.attribute("exchange", cycles.exchange);
    });
}

// The map is walked in sorted order, so the output does not depend on how the caller listed the
// labels: commit and branch come out as branch, commit. Label names are the caller's text; in an
// object of their own they cannot collide with keys such as "format". An empty map gives an empty
// object, not a missing key.
void write_labels(JsonObject& document, const std::map<std::string, std::string>& labels) {
    document.object("labels", [&](JsonObject& object) {
        for (const auto& [name, value] : labels) {
            object.attribute(name, value);
        }
    });
}

// Fills an object that the caller has already opened and named. That lets the same members serve
// as an array element in the summary and as a "before" or "after" side in the comparison.
void write_phase(JsonObject& object, const PhaseSummary& phase) {
    // Braces instead of a cast: list initialization rejects narrowing, so the build stops if the
    // field ever becomes signed or floating point, where a cast would convert it silently.
    object.attribute("phase", std::uint64_t{phase.phase});
    object.attribute("tiles", std::uint64_t{phase.tiles});
    object.attribute("longest_cycles", phase.longest_cycles);
    object.attribute("longest_tile", std::uint64_t{phase.longest_tile});
    object.attribute("mean_cycles", phase.mean_cycles);
    object.attribute("wait_cycles", phase.wait_cycles);
    object.attribute("operation", phase.operation);
}

// A phase that one run lacks is written as null, so a reader finds the key in either case. A phase
// present only in the first run gives an object under "before" and null under "after".
void write_optional_phase(JsonObject& object, std::string_view key, const std::optional<PhaseSummary>& phase) {
    if (phase) {
        object.object(key, [&](JsonObject& side) { write_phase(side, *phase); });
    } else {
        object.attribute_null(key);
    }
}

// Tiles keep the order of the summary's list, without sorting or filtering. A reader must identify
// one by "physical_tile" and not by its position: in the test, tile 903 is element 0.
void write_tiles(JsonObject& document, const ProfileSummary& summary) {
    document.array("tiles", [&](JsonArray& tiles) {
        for (const TileSummary& tile : summary.tiles) {
            tiles.object([&](JsonObject& object) {
                object.attribute("physical_tile", std::uint64_t{tile.physical_tile});
                write_kinds(object, "cycles", tile.cycles);
                object.attribute("span_cycles", tile.span_cycles);
                object.attribute("gap_cycles", tile.gap_cycles);
                object.attribute("last_arrivals", std::uint64_t{tile.last_arrivals});
                object.attribute("lateness_cycles", tile.lateness_cycles);
            });
        }
    });
}

// Like write_phase, this expects an object that is already open. The summary's list and the
// comparison's two sides share it, so a member added here appears in both documents.
void write_sync(JsonObject& object, const SyncSummary& sync) {
    object.attribute("phase", std::uint64_t{sync.phase});
    object.attribute("ordinal", std::uint64_t{sync.ordinal});
    object.attribute("tiles", std::uint64_t{sync.tiles});
    object.attribute("first_arrival", sync.first_arrival);
    object.attribute("last_arrival", sync.last_arrival);
    object.attribute("mean_arrival", sync.mean_arrival);
    object.attribute("release", sync.release);
    object.attribute("last_tile", std::uint64_t{sync.last_tile});
    object.attribute("wait_cycles", sync.wait_cycles);
    object.attribute("lateness_cycles", sync.lateness_cycles);
    object.attribute("cause", sync.cause);
    object.attribute("cause_kernel", sync.cause_kernel);
}

void write_synchronizations(JsonObject& document, const ProfileSummary& summary) {
    document.array("synchronizations", [&](JsonArray& synchronizations) {
        for (const SyncSummary& sync : summary.synchronizations) {
            synchronizations.object([&](JsonObject& object) { write_sync(object, sync); });
        }
    });
}

// Operations and kernels are summed up in the same record type, and only the key of the name
// differs. With label_key "operation" an entry starts {"operation": "layer 4", ...}; with "kernel"
// it starts {"kernel": "gemm", ...}.
void write_causes(JsonObject& document, std::string_view key, std::string_view label_key,
                  const std::vector<CauseSummary>& list) {
    document.array(key, [&](JsonArray& causes) {
        for (const CauseSummary& cause : list) {
            causes.object([&](JsonObject& object) {
                object.attribute(label_key, cause.name);
                object.attribute("synchronizations", std::uint64_t{cause.synchronizations});
                object.attribute("lateness_cycles", cause.lateness_cycles);
                object.attribute("tiles", std::uint64_t{cause.tiles});
            });
        }
    });
}

// Entries differ in shape: "kind" comes first and tells the reader whether a "kernel" or a "tile"
// key follows. The members after that are common to both.
void write_findings(JsonObject& document, const ProfileSummary& summary) {
    document.array("findings", [&](JsonArray& findings) {
        for (const Finding& finding : summary.findings) {
            findings.object([&](JsonObject& object) {
                // The else branch takes whatever is not Imbalance, so a further FindingKind would
                // be labelled "straggler" until it gets a branch of its own.
                if (finding.kind == korv_analysis::FindingKind::Imbalance) {
                    object.attribute("kind", "imbalance");
                    object.attribute("kernel", finding.kernel);
                } else {
                    object.attribute("kind", "straggler");
                    object.attribute("tile", std::uint64_t{finding.physical_tile});
                }
                object.attribute("cycles", finding.cycles);
                object.attribute("synchronizations", std::uint64_t{finding.synchronizations});
                // The sentence needs the whole summary because it states shares as well as cycles:
                // 28 cycles against an imbalance cost of 62 read as 45.2 %.
                object.attribute("text", detail::finding_text(finding, summary));
            });
        }
    });
}

void write_operations(JsonObject& document, const ProfileSummary& summary) {
    document.array("operations", [&](JsonArray& operations) {
        for (const OperationSummary& operation : summary.operations) {
            operations.object([&](JsonObject& object) {
                object.attribute("name", operation.name);
                // The text from to_string becomes part of the file format, so changing a name
                // there changes what readers of this JSON see.
                object.attribute("kind", korv_package::to_string(operation.kind));
                object.attribute("cycles", operation.cycles);
                object.attribute("samples", std::uint64_t{operation.samples});
            });
        }
    });
}

// The comparison keeps each figure of the two runs in separate before_ and after_ fields, so they
// arrive here one by one. Three neighbouring parameters have the same type, and the compiler will
// not notice swapped arguments: the order is clock, run, imbalance.
void write_run(JsonObject& document, std::string_view key, std::uint64_t clock_hz, std::uint64_t run_cycles,
               std::uint64_t imbalance_cycles, const KindCycles& board) {
    document.object(key, [&](JsonObject& run) {
        run.attribute("clock_hz", clock_hz);
        run.attribute("run_cycles", run_cycles);
        run.attribute("imbalance_cycles", imbalance_cycles);
        write_kinds(run, "board", board);
    });
}

// The counterpart of write_causes for two runs. Here the sides are plain numbers and not
// optionals, so a cause without lateness in one run shows 0 there, not null.
void write_cause_changes(JsonObject& document, std::string_view key, std::string_view label_key,
                         const std::vector<korv_analysis::CauseChange>& changes) {
    document.array(key, [&](JsonArray& list) {
        for (const korv_analysis::CauseChange& change : changes) {
            list.object([&](JsonObject& object) {
                // An empty name is still written, as "", so the entry keeps its label key.
                object.attribute(label_key, change.name);
                object.attribute("before_lateness_cycles", change.before_lateness_cycles);
                object.attribute("after_lateness_cycles", change.after_lateness_cycles);
                object.attribute("before_synchronizations", std::uint64_t{change.before_synchronizations});
                object.attribute("after_synchronizations", std::uint64_t{change.after_synchronizations});
            });
        }
    });
}

// Only the side becomes null. The phase and ordinal that identify the synchronization stand in the
// enclosing object, so the entry can be matched even when one run lacks it.
void write_optional_sync(JsonObject& object, std::string_view key, const std::optional<SyncSummary>& sync) {
    if (sync) {
        object.object(key, [&](JsonObject& side) { write_sync(side, *sync); });
    } else {
        object.attribute_null(key);
    }
}

// The key goes straight to write_kinds, which opens the object itself; wrapping the call as
// write_optional_sync does would nest the figures one level too deep.
void write_optional_kinds(JsonObject& object, std::string_view key, const std::optional<KindCycles>& cycles) {
    if (cycles) {
        write_kinds(object, key, *cycles);
    } else {
        object.attribute_null(key);
    }
}

void write_sync_changes(JsonObject& document, const ProfileComparison& comparison) {
    document.array("synchronizations", [&](JsonArray& list) {
        for (const korv_analysis::SyncChange& change : comparison.synchronizations) {
            list.object([&](JsonObject& object) {
                object.attribute("phase", std::uint64_t{change.phase});
                object.attribute("ordinal", std::uint64_t{change.ordinal});
                write_optional_sync(object, "before", change.before);
                write_optional_sync(object, "after", change.after);
            });
        }
    });
}

// A side holds the four kinds directly, without the "cycles" level that a tile has in the summary,
// and without its span, gap or lateness.
void write_tile_changes(JsonObject& document, const ProfileComparison& comparison) {
    document.array("tiles", [&](JsonArray& list) {
        for (const korv_analysis::TileChange& change : comparison.tiles) {
            list.object([&](JsonObject& object) {
                object.attribute("physical_tile", std::uint64_t{change.physical_tile});
                write_optional_kinds(object, "before", change.before);
                write_optional_kinds(object, "after", change.after);
            });
        }
    });
}

// One document and the newline that ends it, for a shell or a log that
// reads documents by lines.
template <class Body>
korv_runtime::Result<void> write_document(std::ostream& out, const char* failure_message, Body&& body) {
    // The newline is written inside the checked body, so a stream that takes the whole object and
    // then refuses the last byte is reported as a failure too.
    return detail::write_checked(out, failure_message, [&] {
        // The newline depends on the object having been written, so a document cut short is not
        // closed as if it were a complete line.
        if (detail::write_json_object(out, std::forward<Body>(body))) {
            out << '\n';
        }
    });
}

}  // namespace

// "format" and "version" come first so that a reader can tell which document it has before it
// meets the rest.
korv_runtime::Result<void> write_profile_summary_json(const ProfileSummary& summary, std::ostream& out,
                                                      const std::map<std::string, std::string>& labels) {
    return write_document(out, "summary output failed", [&](JsonObject& document) {
        document.attribute("format", "korv summary");
        document.attribute("version", std::uint64_t{1});
        write_labels(document, labels);
        document.attribute("clock_hz", summary.clock_hz);
        document.attribute("run_cycles", summary.run_cycles);
        document.attribute("imbalance_cycles", summary.imbalance_cycles);
        write_kinds(document, "board", summary.board);
        write_tiles(document, summary);
        document.array("phases", [&](JsonArray& phases) {
            for (const PhaseSummary& phase : summary.phases) {
                phases.object([&](JsonObject& object) { write_phase(object, phase); });
            }
        });
        write_synchronizations(document, summary);
        write_operations(document, summary);
        write_causes(document, "causes", "operation", summary.causes);
        write_causes(document, "kernels", "kernel", summary.kernels);
        write_findings(document, summary);
    });
}

// The optional members behave differently: "gate" is left out when there is no verdict, while the
// memory writer is always called and, given its default argument, writes null.
korv_runtime::Result<void> write_profile_comparison_json(const ProfileComparison& comparison, std::ostream& out,
                                                         const std::optional<GateVerdict>& gate,
                                                         const MemoryMembers& memory) {
    return write_document(out, "comparison output failed", [&](JsonObject& document) {
        document.attribute("format", "korv comparison");
        document.attribute("version", std::uint64_t{1});
        write_run(document, "before", comparison.before_clock_hz, comparison.before_run_cycles,
                  comparison.before_imbalance_cycles, comparison.before);
        write_run(document, "after", comparison.after_clock_hz, comparison.after_run_cycles,
                  comparison.after_imbalance_cycles, comparison.after);
        document.array("phases", [&](JsonArray& phases) {
            for (const PhaseChange& change : comparison.phases) {
                phases.object([&](JsonObject& object) {
                    object.attribute("phase", std::uint64_t{change.phase});
                    write_optional_phase(object, "before", change.before);
                    write_optional_phase(object, "after", change.after);
                });
            }
        });
        document.array("operations", [&](JsonArray& operations) {
            for (const OperationChange& operation : comparison.operations) {
                operations.object([&](JsonObject& object) {
                    object.attribute("name", operation.name);
                    object.attribute("kind", korv_package::to_string(operation.kind));
                    object.attribute("before_cycles", operation.before_cycles);
                    object.attribute("after_cycles", operation.after_cycles);
                    object.attribute("before_samples", std::uint64_t{operation.before_samples});
                    object.attribute("after_samples", std::uint64_t{operation.after_samples});
                });
            }
        });
        write_cause_changes(document, "causes", "operation", comparison.causes);
        write_cause_changes(document, "kernels", "kernel", comparison.kernels);
        write_sync_changes(document, comparison);
        write_tile_changes(document, comparison);
        // The allowed percentage is passed on as text, so "0.1" appears exactly as given and never
        // goes through a binary fraction.
        if (gate) {
            document.object("gate", [&](JsonObject& object) {
                object.attribute("allowed_percent", gate->allowed_percent);
                object.attribute_boolean("passed", gate->passed);
            });
        }
        detail::write_memory_members(document, memory);
    });
}

}  // namespace korv_view
