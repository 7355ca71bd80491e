#include "exchange_step_render.hpp"

#include "step_text.hpp"
#include "text_format.hpp"

#include <korv_compiler/lowered_program.hpp>
#include <korv_runtime/error.hpp>
#include <korv_runtime/exchange_steps.hpp>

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

bool kept_by_synchronization(std::string_view name) {
    return name == "active" || name == "next_kernel" || name == "next_role" || name.starts_with("next_layer");
}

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
    operation.reserve(13 + key.operation.size() + key.role.size() + 3);
    operation.append("exchange for ").append(key.operation).append(" (").append(key.role).append(")");
    return operation;
}

// The entries append_next_entries gives for `next` when it keeps them all.
std::size_t next_entry_count(const KernelCommand& next) {
    return 2 + next.metadata.size() - next.metadata.count("label");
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
        if (key == "label") {
            continue;
        }
        std::string name;
        name.reserve(prefix.size() + key.size());
        name.append(prefix).append(key);
        if (keep(name)) {
            metadata.emplace_back(std::move(name), value);
        }
    }
}

// "tensor=<t>,<tile_name>=<tile>,bytes=<b>"
std::string transfer_text(const Transfer& transfer, std::string_view tile_name, std::uint16_t tile) {
    std::string out = "tensor=";
    text::append_decimal(out, transfer.tensor.value);
    out.append(",").append(tile_name).append("=");
    text::append_decimal(out, tile);
    out.append(",bytes=");
    text::append_decimal(out, transfer.bytes);
    return out;
}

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
                          const detail::ExchangeFacts& facts, bool per_transfer_entries, std::string operation) {
    std::vector<ProfileMetadata> metadata;
    const detail::TransferView& transfers = facts.transfers;
    if (per_transfer_entries &&
        (transfers.sends.size() != transfers.send_count || transfers.receives.size() != transfers.receive_count)) {
        throw InternalError("exchange step rendered without its transfer lists");
    }
    metadata.reserve(5 + (per_transfer_entries ? transfers.send_count + transfers.receive_count : 0) +
                     (facts.next != nullptr ? next_entry_count(*facts.next) : 0));
    metadata.push_back(profile_metadata("active", active));
    metadata.push_back(profile_metadata("send_count", transfers.send_count));
    metadata.push_back(profile_metadata("receive_count", transfers.receive_count));
    metadata.push_back(profile_metadata("send_bytes", transfers.send_bytes));
    metadata.push_back(profile_metadata("receive_bytes", transfers.receive_bytes));
    if (per_transfer_entries) {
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
        append_next_entries(metadata, *facts.next, [](std::string_view) { return true; });
    }
    return step_of(local_index, phase, epoch, std::move(operation), ProfileStepKind::Exchange, std::move(metadata));
}

ProfileStep synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                 const detail::ExchangeFacts& facts, std::string_view exchange_operation_text) {
    // Of the exchange step's entries only "active" and some "next_" ones pass
    // the filter: counts, sums and per-transfer names never do.
    std::vector<ProfileMetadata> metadata;
    metadata.reserve(1 + (facts.next != nullptr ? next_entry_count(*facts.next) : 0));
    metadata.push_back(profile_metadata("active", active));
    if (facts.next != nullptr) {
        append_next_entries(metadata, *facts.next, kept_by_synchronization);
    }
    std::string operation;
    operation.reserve(12 + exchange_operation_text.size());
    operation.append("sync before ").append(exchange_operation_text);
    return step_of(local_index, phase, epoch, std::move(operation), ProfileStepKind::Synchronization,
                   std::move(metadata));
}

}  // namespace

void compact_exchange_profile(ProfileStep& step) {
    std::erase_if(step.metadata, [](const ProfileMetadata& entry) { return !kept_by_compaction(entry.name); });
}

namespace detail {

bool row_is_active(const std::vector<std::uint32_t>& row) {
    return row.empty() || row.front() != korv_compiler::idle_row_marker;
}

ProfileStep render_exchange_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                 const ExchangeFacts& facts, bool per_transfer_entries) {
    return exchange_step(local_index, phase, epoch, active, facts, per_transfer_entries,
                         exchange_operation(phase, facts.next));
}

ProfileStep render_synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                        const ExchangeFacts& facts) {
    return synchronization_step(local_index, phase, epoch, active, facts, exchange_operation(phase, facts.next));
}

std::pair<ProfileStep, ProfileStep> render_exchange_steps(std::size_t local_index, std::size_t phase,
                                                          std::size_t epoch, bool active, const ExchangeFacts& facts,
                                                          bool per_transfer_entries) {
    std::string operation = exchange_operation(phase, facts.next);
    ProfileStep synchronization = synchronization_step(local_index, phase, epoch, active, facts, operation);
    return {std::move(synchronization),
            exchange_step(local_index + 1, phase, epoch, active, facts, per_transfer_entries, std::move(operation))};
}

}  // namespace detail
}  // namespace korv_runtime
