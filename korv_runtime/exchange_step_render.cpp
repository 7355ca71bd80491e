#include "exchange_step_render.hpp"

#include "step_text.hpp"
#include "text_format.hpp"

#include <korv_compiler/lowered_program.hpp>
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

std::string exchange_operation(std::size_t phase, const KernelCommand* next) {
    if (next == nullptr) {
        std::string operation = "exchange phase ";
        text::append_decimal(operation, phase);
        return operation;
    }
    return "exchange for " + detail::kernel_with_role(next->specialization.operation, next->specialization.role);
}

// "next_kernel", "next_role", then "next_<key>" for the command's entries
// except "label", each appended when `keep` accepts its name.
template <class Keep>
void append_next_entries(std::vector<ProfileMetadata>& metadata, const KernelCommand& next, Keep keep) {
    const auto add = [&](std::string name, const std::string& value) {
        if (keep(name)) {
            metadata.push_back(profile_metadata(std::move(name), value));
        }
    };
    add("next_kernel", next.specialization.operation);
    add("next_role", next.specialization.role);
    for (const auto& [key, value] : next.metadata) {
        if (key != "label") {
            add("next_" + key, value);
        }
    }
}

std::uint64_t byte_sum(std::span<const Transfer* const> transfers) {
    std::uint64_t sum = 0;
    for (const Transfer* transfer : transfers) {
        sum += transfer->bytes;
    }
    return sum;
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
    std::vector<ProfileMetadata> metadata;
    metadata.reserve(5 + (per_transfer_entries ? facts.sends.size() + facts.receives.size() : 0) +
                     (facts.next != nullptr ? 2 + facts.next->metadata.size() : 0));
    metadata.push_back(profile_metadata("active", active));
    metadata.push_back(profile_metadata("send_count", facts.sends.size()));
    metadata.push_back(profile_metadata("receive_count", facts.receives.size()));
    metadata.push_back(profile_metadata("send_bytes", byte_sum(facts.sends)));
    metadata.push_back(profile_metadata("receive_bytes", byte_sum(facts.receives)));
    if (per_transfer_entries) {
        for (std::size_t i = 0; i < facts.sends.size(); ++i) {
            const Transfer& send = *facts.sends[i];
            metadata.push_back(profile_metadata(indexed_name("send_", i),
                                                transfer_text(send, "destination_tile", send.destination_tile)));
        }
        for (std::size_t i = 0; i < facts.receives.size(); ++i) {
            const Transfer& receive = *facts.receives[i];
            metadata.push_back(profile_metadata(indexed_name("receive_", i),
                                                transfer_text(receive, "source_tile", receive.source_tile)));
        }
    }
    if (facts.next != nullptr) {
        append_next_entries(metadata, *facts.next, [](std::string_view) { return true; });
    }
    return step_of(local_index, phase, epoch, exchange_operation(phase, facts.next), ProfileStepKind::Exchange,
                   std::move(metadata));
}

ProfileStep render_synchronization_step(std::size_t local_index, std::size_t phase, std::size_t epoch, bool active,
                                        const ExchangeFacts& facts) {
    // Of the exchange step's entries only "active" and some "next_" ones pass
    // the filter: counts, sums and per-transfer names never do.
    std::vector<ProfileMetadata> metadata;
    metadata.push_back(profile_metadata("active", active));
    if (facts.next != nullptr) {
        append_next_entries(metadata, *facts.next, kept_by_synchronization);
    }
    return step_of(local_index, phase, epoch, "sync before " + exchange_operation(phase, facts.next),
                   ProfileStepKind::Synchronization, std::move(metadata));
}

}  // namespace detail
}  // namespace korv_runtime
