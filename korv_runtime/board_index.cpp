/*
 * Turns a schedule and its lowered programs into lookup tables, so that a tile's commands and
 * transfers in a phase can be fetched without scanning that phase. The constructor numbers the
 * steps and tiles, gathers which facts the steps need, sorts these requests by phase and resolves
 * each phase for all its askers together. Afterwards the accessors go from program and step to a
 * fact id in step_facts_, and from there to command_facts_ or transfer_facts_. Only the idle
 * summaries are filled later, on demand. Facts and lists hold pointers into the schedule, which
 * must outlive the index.
 */
#include "board_index.hpp"

#include <korv_runtime/error.hpp>
#include <korv_runtime/profile_steps.hpp>

#include <algorithm>
#include <numeric>
#include <utility>
#include <variant>

namespace korv_runtime::detail {

using korv_compiler::ComputePhase;
using korv_compiler::ExchangePhase;
using korv_compiler::KernelCommand;
using korv_compiler::LoweredTileProgram;
using korv_compiler::LoweredTileStep;
using korv_compiler::Phase;
using korv_compiler::Schedule;
using korv_compiler::Transfer;

BoardIndex::BoardIndex(const Schedule& schedule, std::span<const LoweredTileProgram> programs, bool transfer_lists)
    : schedule_(schedule),
      transfer_lists_wanted_(transfer_lists),
      idle_summaries_(schedule.phases.size()) {
    const std::size_t phase_count = schedule.phases.size();

    // The tile table reaches only as far as the highest tile a program runs
    // on, so that profiling a few tiles does not pay for all 65536.
    std::size_t table_size = 0;
    for (const LoweredTileProgram& program : programs) {
        table_size = std::max<std::size_t>(table_size, std::size_t{program.tile} + 1);
    }
    slot_of_tile_.assign(table_size, none);

    // Global step numbers, and one slot per distinct tile the programs run on.
    std::size_t step_count = 0;
    std::size_t slot_count = 0;
    program_offsets_.reserve(programs.size() + 1);
    for (const LoweredTileProgram& program : programs) {
        // Programs of 3 and 2 steps give the offsets 0, 3 and 5: step 1 of program 1 is global
        // step 4 and owns entries 8 (own fact) and 9 (next fact) of step_facts_.
        program_offsets_.push_back(step_count);
        step_count += program.steps.size();
        // Slots are handed out on first sight: programs on tiles 5, 3 and 5 need two, 0 for tile 5
        // and 1 for tile 3. This keeps fact_of_slot_ as small as the set of tiles.
        if (slot_of_tile_[program.tile] == none) {
            slot_of_tile_[program.tile] = slot_count++;
        }
    }
    program_offsets_.push_back(step_count);
    step_facts_.assign(2 * step_count, none);
    fact_of_slot_.assign(slot_count, none);

    // Every question a step will ask, as (phase, slot, entry of step_facts_ to fill).
    const auto for_each_question = [&](auto&& visit) {
        // Runs twice, once to count and once to place. Both runs must visit the same questions, or
        // entries would land in the wrong bucket.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t slot = slot_of_tile_[programs[k].tile];
            for (std::size_t j = 0; j < programs[k].steps.size(); ++j) {
                const LoweredTileStep& step = programs[k].steps[j];
                const std::size_t phase = lowered_step_phase(step);
                const std::size_t target = 2 * (program_offsets_[k] + j);
                // A step whose phase lies past the schedule asks nothing and keeps none in both
                // entries, which step_fact turns into an error if the walk looks it up.
                if (phase < phase_count) {
                    visit(phase, slot, target);
                    if (std::holds_alternative<LoweredTileStep::Exchange>(step) && phase + 1 < phase_count) {
                        visit(phase + 1, slot, target + 1);
                    }
                }
            }
        }
    };

    // Bucket the questions by phase (a counting sort).
    struct Question {
        std::size_t slot;
        std::size_t target;
    };
    std::vector<std::size_t> bucket_begin(phase_count + 1, 0);
    std::size_t question_count = 0;
    for_each_question([&](std::size_t phase, std::size_t, std::size_t) {
        // Counting one place up makes the running sum yield start positions: 2, 0 and 3 questions
        // in three phases are stored as {0, 2, 0, 3} and become {0, 2, 2, 5}, so phase 2 owns
        // questions 2 to 4.
        ++bucket_begin[phase + 1];
        ++question_count;
    });
    std::partial_sum(bucket_begin.begin(), bucket_begin.end(), bucket_begin.begin());
    std::vector<Question> questions(question_count);
    std::vector<std::size_t> cursor(bucket_begin.begin(), bucket_begin.end() - 1);
    for_each_question([&](std::size_t phase, std::size_t slot, std::size_t target) {
        questions[cursor[phase]++] = Question{slot, target};
    });

    // Size the fact lists once, from upper bounds: one fact per question at most.
    std::size_t command_questions = 0;
    std::size_t transfer_questions = 0;
    std::size_t listed_transfers = 0;
    for (std::size_t phase = 0; phase < phase_count; ++phase) {
        const std::size_t asked = bucket_begin[phase + 1] - bucket_begin[phase];
        if (const auto* exchange = std::get_if<Phase::Exchange>(&schedule.phases[phase])) {
            transfer_questions += asked;
            // A transfer is listed at most twice, once with its sender and once with its receiver.
            // A phase nobody asks about lists nothing.
            listed_transfers += asked == 0 ? 0 : 2 * exchange->transfers.size();
        } else {
            command_questions += asked;
        }
    }
    command_facts_.reserve(command_questions);
    transfer_facts_.reserve(transfer_questions);
    if (transfer_lists_wanted_) {
        transfer_lists_.reserve(listed_transfers);
    }

    // Answer them phase by phase: one fact per asking tile, then one pass over the phase.
    for (std::size_t phase = 0; phase < phase_count; ++phase) {
        const std::span<const Question> asked(questions.data() + bucket_begin[phase],
                                              questions.data() + bucket_begin[phase + 1]);
        if (asked.empty()) {
            continue;
        }
        const auto* compute = std::get_if<Phase::Compute>(&schedule.phases[phase]);
        // Taken before this phase adds its facts: they form one contiguous run from here to the
        // end of the list, which resolve_transfers relies on.
        const std::size_t first_fact = compute != nullptr ? command_facts_.size() : transfer_facts_.size();
        for (const Question& question : asked) {
            std::size_t& fact = fact_of_slot_[question.slot];
            // Several steps of one tile in the same phase share the fact that the first of them
            // created, so its commands or transfers are counted once.
            if (fact == none) {
                if (compute != nullptr) {
                    fact = command_facts_.size();
                    command_facts_.emplace_back();
                } else {
                    fact = transfer_facts_.size();
                    transfer_facts_.emplace_back();
                }
            }
            step_facts_[question.target] = fact;
        }
        if (compute != nullptr) {
            resolve_commands(*compute);
        } else {
            resolve_transfers(std::get<Phase::Exchange>(schedule.phases[phase]), first_fact);
        }
        // Clearing only the slots touched here ties the cost to the questions rather than to all
        // slots. A leftover id would pass for a fact of a later phase.
        for (const Question& question : asked) {
            fact_of_slot_[question.slot] = none;
        }
    }
}

std::size_t BoardIndex::fact_of(std::uint16_t tile) const {
    if (tile >= slot_of_tile_.size()) {
        return none;
    }
    const std::size_t slot = slot_of_tile_[tile];
    return slot == none ? none : fact_of_slot_[slot];
}

void BoardIndex::resolve_commands(const ComputePhase& phase) {
    for (const KernelCommand& command : phase.commands) {
        if (const std::size_t id = fact_of(command.tile); id != none) {
            TileCommands& found = command_facts_[id];
            if (found.first == nullptr) {
                found.first = &command;
            }
            ++found.count;
        }
    }
}

void BoardIndex::resolve_transfers(const ExchangePhase& phase, std::size_t first_fact) {
    for (const Transfer& transfer : phase.transfers) {
        // Both tests run for each transfer, so one whose source and destination are the same tile
        // counts as a send and as a receive.
        if (const std::size_t id = fact_of(transfer.source_tile); id != none) {
            ++transfer_facts_[id].send_count;
            transfer_facts_[id].send_bytes += transfer.bytes;
        }
        if (const std::size_t id = fact_of(transfer.destination_tile); id != none) {
            ++transfer_facts_[id].receive_count;
            transfer_facts_[id].receive_bytes += transfer.bytes;
        }
    }
    if (!transfer_lists_wanted_) {
        return;
    }
    // Lay the phase's lists out side by side (each tile's sends, then its
    // receives) and fill them in phase order.
    std::size_t end = transfer_lists_.size();
    std::vector<std::pair<std::size_t, std::size_t>> next_free;  // per fact: next send, next receive
    next_free.reserve(transfer_facts_.size() - first_fact);
    for (std::size_t id = first_fact; id < transfer_facts_.size(); ++id) {
        TransferFact& fact = transfer_facts_[id];
        // With end at 10, a tile with 2 sends and 1 receive gets its sends at 10 and 11 and its
        // receive at 12, and the next tile starts at 13.
        fact.lists_begin = end;
        next_free.emplace_back(end, end + fact.send_count);
        end += fact.send_count + fact.receive_count;
    }
    transfer_lists_.resize(end);
    for (const Transfer& transfer : phase.transfers) {
        if (const std::size_t id = fact_of(transfer.source_tile); id != none) {
            transfer_lists_[next_free[id - first_fact].first++] = &transfer;
        }
        if (const std::size_t id = fact_of(transfer.destination_tile); id != none) {
            transfer_lists_[next_free[id - first_fact].second++] = &transfer;
        }
    }
}

std::size_t BoardIndex::step_fact(std::size_t program, std::size_t step, bool next) const {
    // Every step whose phase is in range has its facts; the walk asks for no other.
    const std::size_t fact = step_facts_[2 * (program_offsets_[program] + step) + (next ? 1 : 0)];
    if (fact == none) {
        throw InternalError("no board facts for a lowered step");
    }
    return fact;
}

// The step's phase must be a compute phase, because the id is used on command_facts_ without
// checking the kind.
TileCommands BoardIndex::own_commands(std::size_t program, std::size_t step) const {
    return command_facts_[step_fact(program, step, false)];
}

// For exchange steps followed by a compute phase. Other steps have no next fact and throw; before
// another exchange phase the id would belong to transfer_facts_.
TileCommands BoardIndex::next_commands(std::size_t program, std::size_t step) const {
    return command_facts_[step_fact(program, step, true)];
}

TransferView BoardIndex::own_transfers(std::size_t program, std::size_t step, std::size_t phase) const {
    // Checked before the lookup because a compute phase's fact id indexes command_facts_, not
    // transfer_facts_.
    if (!std::holds_alternative<Phase::Exchange>(schedule_.phases[phase])) {
        return {};  // a compute phase has no transfers
    }
    const TransferFact& found = transfer_facts_[step_fact(program, step, false)];
    TransferView view{.send_count = found.send_count,
                      .receive_count = found.receive_count,
                      .send_bytes = found.send_bytes,
                      .receive_bytes = found.receive_bytes,
                      .sends = {},
                      .receives = {}};
    // Without lists the counts and byte totals still hold and the spans stay empty. Filled spans
    // point into transfer_lists_, which does not change after construction.
    if (transfer_lists_wanted_) {
        const Transfer* const* begin = transfer_lists_.data() + found.lists_begin;
        view.sends = {begin, found.send_count};
        view.receives = {begin + found.send_count, found.receive_count};
    }
    return view;
}

const IdleSummary& BoardIndex::idle_summary(std::size_t phase) {
    std::optional<IdleSummary>& summary = idle_summaries_[phase];
    // If summarize_idle_phase throws, the entry stays empty and a later call tries again.
    if (!summary) {
        summary = summarize_idle_phase(schedule_.phases[phase]);
    }
    return *summary;
}

}  // namespace korv_runtime::detail
