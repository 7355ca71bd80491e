/*
 * Turns the resolved exchange facts of one tile and phase into a Synchronization step, an Exchange
 * step, or both in that order. Both take their naming from the next compute command, or from the
 * phase number when there is none, and both run that command's entries through one helper with
 * different name filters. When the pair is built, the shared text is worked out once, copied into
 * the synchronization step and then moved into the exchange step. Compaction works later on a
 * finished step and goes by entry names alone.
 */
#include "exchange_step_render.hpp"

#include "step_text.hpp"
#include "text_format.hpp"

#include <korv_compiler/lowered_program.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/exchange_steps.hpp>

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv_runtime {

using korv_compiler::KernelCommand;
using korv_compiler::Transfer;
using korv_package::profile_metadata;
using korv_package::ProfileMetadata;
using korv_package::ProfileStep;
using korv_package::ProfileStepKind;

namespace {

// A prefix test for the layer, so a name such as "next_layer_kind" passes too.
bool kept_by_synchronization(std::string_view name) {
    return name == "active" || name == "next_kernel" || name == "next_role" || name.starts_with("next_layer");
}

// The send and receive names are matched whole, so "send_count" stays while a per-transfer
// "send_0" goes.
bool kept_by_compaction(std::string_view name) {
    return name == "active" || name == "send_count" || name == "receive_count" || name == "send_bytes" ||
           name == "receive_bytes" || name.starts_with("next_");
}

// "exchange for <kernel> (<role>)" with a next command, else "exchange phase <phase>".
std::string exchange_operation(std::size_t phase, const KernelCommand* next) {
    std::string operation;
    if (next == nullptr) {
        operation = "exchange phase ";
        text::append_decimal(operation, phase);
        return operation;
    }
    const auto& key = next->specialization;
    // 13 is the length of "exchange for ", and 3 covers " (" and ")". The parentheses are written
    // even around an empty role.
    operation.reserve(13 + key.operation.size() + key.role.size() + 3);
    operation.append("exchange for ").append(key.operation).append(" (").append(key.role).append(")");
    return operation;
}

// What the synchronization and exchange steps of one tile and phase share:
// the exchange step's operation, which the synchronization step's quotes, and
// how many entries the next command gives when all are kept.
struct SharedParts {
    std::string operation;
    std::size_t next_entries = 0;
};

SharedParts shared_parts(std::size_t phase, const KernelCommand* next) {
    SharedParts parts{.operation = exchange_operation(phase, next), .next_entries = 0};
    if (next != nullptr) {
        // Two for kernel and role, then the metadata without its label: a label and a layer give 2
        // + 2 - 1 = 3.
        parts.next_entries = 2 + next->metadata.size() - next->metadata.count("label");
    }
    return parts;
}

// "next_kernel", "next_role", then "next_<key>" for the command's entries
// except "label", each appended when `keep` accepts its name. A name is
// composed only for an entry that is kept.
template <class Keep>
void append_next_entries(std::vector<ProfileMetadata>& metadata, const KernelCommand& next, Keep keep) {
    if (keep("next_kernel")) {
        metadata.emplace_back("next_kernel", next.specialization.operation);
    }
    if (keep("next_role")) {
        metadata.emplace_back("next_role", next.specialization.role);
    }
    constexpr std::string_view prefix = "next_";
    for (const auto& [key, value] : next.metadata) {
        // Skipped before the filter is asked, so no filter can let "next_label" in.
        if (key == "label") {
            continue;
        }
        std::string name;
        name.reserve(prefix.size() + key.size());
        name.append(prefix).append(key);
        // The filter sees the prefixed name: "layer" is judged as "next_layer", which both steps
        // keep, while "z" becomes "next_z", which only the exchange step keeps.
        if (keep(name)) {
            metadata.emplace_back(std::move(name), value);
        }
    }
}

// A number's decimal digits, held without allocating.
class Digits {
public:
    // The buffer fits the longest value, so to_chars cannot fail and its pointer marks the end of
    // the digits. No terminating null is written.
    explicit Digits(std::uint64_t value) : end_(std::to_chars(text_, text_ + sizeof text_, value).ptr) {}
    std::string_view view() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }

private:
    char text_[20];  // 2^64 - 1 has twenty digits
    // Points into this object's own text_, so use a Digits where it was built: a copy would still
    // point into the original.
    char* end_;
};

// "tensor=<t>,<tile_name>=<tile>,bytes=<b>", allocated once at its length.
std::string transfer_text(const Transfer& transfer, std::string_view tile_name, std::uint16_t tile) {
    const Digits tensor(transfer.tensor.value);
    const Digits tile_number(tile);
    const Digits bytes(transfer.bytes);
    std::string out;
    // The sevens are "tensor=" and ",bytes=", the ones a comma and an equals sign.
    // "tensor=3,destination_tile=12,bytes=256" takes 7 + 1 + 1 + 16 + 1 + 2 + 7 + 3 = 38.
    out.reserve(7 + tensor.view().size() + 1 + tile_name.size() + 1 + tile_number.view().size() + 7 +
                bytes.view().size());
    out.append("tensor=").append(tensor.view()).append(",").append(tile_name).append("=");
    out.append(tile_number.view()).append(",bytes=").append(bytes.view());
    return out;
}

// Both kinds of step end here, so both leave the kernel empty and keep the low 32 bits of index,
// phase and epoch.
ProfileStep step_of(std::size_t local_index, std::size_t phase, std::size_t epoch, std::string operation,
                    ProfileStepKind kind, std::vector<ProfileMetadata> metadata) {
    return ProfileStep{
        .local_index = static_cast<std::uint32_t>(local_index),
        .phase = static_cast<std::uint32_t>(phase),
        .epoch = static_cast<std::uint32_t>(epoch),
        .operation = std::move(operation),
        .kind = kind,
        .kernel = {},
        .metadata = std::move(metadata),
    };
}

ProfileStep exchange_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                          const detail::ExchangeFacts& facts, bool per_transfer_entries, SharedParts parts) {
    std::vector<ProfileMetadata> metadata;
    const detail::TransferView& transfers = facts.transfers;
    // The lists are checked only when they will be written out; otherwise the counts and sums are
    // enough and the lists may be empty. Without the check a step could report two sends and list
    // one.
    if (per_transfer_entries &&
        (transfers.sends.size() != transfers.send_count || transfers.receives.size() != transfers.receive_count)) {
        throw InternalError("exchange step rendered without its transfer lists");
    }
    metadata.reserve(5 + (per_transfer_entries ? transfers.send_count + transfers.receive_count : 0) +
                     parts.next_entries);
    metadata.push_back(profile_metadata("active", active));
    metadata.push_back(profile_metadata("send_count", transfers.send_count));
    metadata.push_back(profile_metadata("receive_count", transfers.receive_count));
    metadata.push_back(profile_metadata("send_bytes", transfers.send_bytes));
    metadata.push_back(profile_metadata("receive_bytes", transfers.receive_bytes));
    if (per_transfer_entries) {
        // A send names the tile it goes to, a receive below the tile it comes from. The pointers
        // in both lists must not be null.
        for (std::size_t i = 0; i < transfers.sends.size(); ++i) {
            const Transfer& send = *transfers.sends[i];
            metadata.push_back(profile_metadata(detail::indexed_name("send_", i),
                                                transfer_text(send, "destination_tile", send.destination_tile)));
        }
        for (std::size_t i = 0; i < transfers.receives.size(); ++i) {
            const Transfer& receive = *transfers.receives[i];
            metadata.push_back(profile_metadata(detail::indexed_name("receive_", i),
                                                transfer_text(receive, "source_tile", receive.source_tile)));
        }
    }
    if (facts.next != nullptr) {
        // Accepts everything, which makes next_entries an exact count here.
        append_next_entries(metadata, *facts.next, [](std::string_view) { return true; });
    }
    return step_of(local_index, phase, epoch, std::move(parts.operation), ProfileStepKind::Exchange,
                   std::move(metadata));
}

ProfileStep synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                 const detail::ExchangeFacts& facts, const SharedParts& parts) {
    // Of the exchange step's entries only "active" and some "next_" ones pass
    // the filter: counts, sums and per-transfer names never do.
    std::vector<ProfileMetadata> metadata;
    metadata.reserve(1 + parts.next_entries);  // at most: the filter may drop some
    metadata.push_back(profile_metadata("active", active));
    if (facts.next != nullptr) {
        append_next_entries(metadata, *facts.next, kept_by_synchronization);
    }
    std::string operation;
    // 12 is the length of "sync before ".
    operation.reserve(12 + parts.operation.size());
    operation.append("sync before ").append(parts.operation);
    return step_of(local_index, phase, epoch, std::move(operation), ProfileStepKind::Synchronization,
                   std::move(metadata));
}

}  // namespace

void compact_exchange_profile(ProfileStep& step) {
    // The order of the remaining entries is kept, and a second call removes nothing more.
    std::erase_if(step.metadata, [](const ProfileMetadata& entry) { return !kept_by_compaction(entry.name); });
}

namespace detail {

bool row_is_active(const std::vector<std::uint32_t>& row) {
    // An empty row counts as active. The empty test must come first because front() needs an
    // element.
    return row.empty() || row.front() != korv_compiler::idle_row_marker;
}

ProfileStep render_exchange_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                 const ExchangeFacts& facts, bool per_transfer_entries) {
    return exchange_step(local_index, phase, epoch, active, facts, per_transfer_entries,
                         shared_parts(phase, facts.next));
}

ProfileStep render_synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                        const ExchangeFacts& facts) {
    return synchronization_step(local_index, phase, epoch, active, facts, shared_parts(phase, facts.next));
}

std::pair<ProfileStep, ProfileStep> render_exchange_steps(std::size_t local_index, std::size_t phase,
                                                          std::size_t epoch, bool active, const ExchangeFacts& facts,
                                                          bool per_transfer_entries) {
    SharedParts parts = shared_parts(phase, facts.next);
    // Must be built before the next statement, which moves the operation text out of `parts`.
    ProfileStep synchronization = synchronization_step(local_index, phase, epoch, active, facts, parts);
    // The exchange step takes the index right after the synchronization step, so a caller must
    // count two steps.
    return {std::move(synchronization),
            exchange_step(local_index + 1, phase, epoch, active, facts, per_transfer_entries, std::move(parts))};
}

}  // namespace detail
}  // namespace korv_runtime
