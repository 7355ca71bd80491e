#pragma once

// The first kernel command offered for each key of a set fixed up front, a key
// being a tile and a tensor, optionally with a phase. Internal to korv_runtime.

#include <korv_compiler/schedule.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace korv_runtime::command_index {

struct CommandKey {
    std::uint16_t tile;
    std::size_t phase;
    std::size_t tensor;
};

// A command and the index of the phase it belongs to.
struct CommandMatch {
    const korv_compiler::KernelCommand* command = nullptr;
    std::size_t phase = 0;
};

// One open-addressing table per tile, at most half full, the tables laid out
// in tile order. A walk over a phase's commands, which come mostly in tile
// order, thus moves forward through memory. The probed part is kept small (8
// bytes a slot without phases, plus two bits) so that it stays in the caches
// for as long as possible; the matches sit in a parallel array that only the
// first match of each key and find() touch. slot_address() lets a caller
// prefetch the probe of a key it will offer shortly.
template <bool ByPhase>
class FirstCommandIndex {
public:
    // Calls for_each_key(add) twice; add(key) wants a key. Keys on tiles at or
    // past `tile_count` are ignored; repeated keys are one.
    template <class ForEachKey>
    FirstCommandIndex(std::size_t tile_count, const ForEachKey& for_each_key) : table_start_(tile_count + 1, 0) {
        std::vector<std::size_t> keys_on_tile(tile_count, 0);
        for_each_key([&](const CommandKey& key) {
            if (key.tile < tile_count) {
                ++keys_on_tile[key.tile];
            }
        });
        bits_start_.assign(tile_count + 1, 0);
        for (std::size_t tile = 0; tile < tile_count; ++tile) {
            const std::size_t size = keys_on_tile[tile] == 0 ? 0 : std::bit_ceil(2 * keys_on_tile[tile]);
            table_start_[tile + 1] = table_start_[tile] + size;
            bits_start_[tile + 1] = bits_start_[tile] + (size + 63) / 64;
        }
        keys_.resize(table_start_.back());
        matches_.assign(table_start_.back(), CommandMatch{});
        bits_.assign(bits_start_.back(), SlotBits{});
        for_each_key([&](const CommandKey& key) {
            if (key.tile < tile_count) {
                const Place place = probe(key);
                if (!place.occupied) {
                    bits_[place.bits].occupied |= place.mask;
                    keys_[place.slot] = Key{.tensor = key.tensor, .phase = phase_of(key)};
                }
            }
        });
    }

    // Where the probe of `key` starts: an address to prefetch, or null.
    const void* slot_address(const CommandKey& key) const {
        if (key.tile + std::size_t{1} >= table_start_.size()) {
            return nullptr;
        }
        const std::size_t start = table_start_[key.tile];
        const std::size_t size = table_start_[key.tile + 1] - start;
        return size == 0 ? nullptr : &keys_[start + (hash(key) & (size - 1))];
    }

    // Records `command` of phase `phase` for `key` if the key is wanted and
    // has no command yet.
    void offer(const CommandKey& key, const korv_compiler::KernelCommand& command, std::size_t phase) {
        const Place place = probe(key);
        if (place.occupied && (bits_[place.bits].offered & place.mask) == 0) {
            bits_[place.bits].offered |= place.mask;
            matches_[place.slot] = CommandMatch{.command = &command, .phase = phase};
        }
    }

    // The first command offered for `key`; its command is null if none was.
    CommandMatch find(const CommandKey& key) const {
        const Place place = probe(key);
        return place.occupied ? matches_[place.slot] : CommandMatch{};
    }

    bool empty() const { return keys_.empty(); }

private:
    struct NoPhase {
        friend bool operator==(NoPhase, NoPhase) = default;
    };
    using Phase = std::conditional_t<ByPhase, std::size_t, NoPhase>;

    struct Key {
        std::size_t tensor;
        [[no_unique_address]] Phase phase;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // For 64 slots: which hold a key, and which of those have a command.
    struct SlotBits {
        std::uint64_t occupied = 0;
        std::uint64_t offered = 0;
    };

    // The slot holding a key, or the free slot where it would go.
    struct Place {
        std::size_t slot;
        std::size_t bits;
        std::uint64_t mask;
        bool occupied;
    };

    static Phase phase_of(const CommandKey& key) {
        if constexpr (ByPhase) {
            return key.phase;
        } else {
            return NoPhase{};
        }
    }

    static std::size_t hash(const CommandKey& key) {
        std::size_t x = key.tensor;
        if constexpr (ByPhase) {
            x ^= key.phase * 0x9e3779b97f4a7c15ULL;
        }
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return x;
    }

    // Linear probing from the key's hash. At most half the slots are taken,
    // so the probe ends at a free slot; a tile without a table gives a free
    // place that nothing may be written to.
    Place probe(const CommandKey& key) const {
        if (key.tile + std::size_t{1} >= table_start_.size()) {
            return {0, 0, 0, false};
        }
        const std::size_t start = table_start_[key.tile];
        const std::size_t size = table_start_[key.tile + 1] - start;
        if (size == 0) {
            return {0, 0, 0, false};
        }
        const Key wanted{.tensor = key.tensor, .phase = phase_of(key)};
        for (std::size_t i = hash(key) & (size - 1);; i = (i + 1) & (size - 1)) {
            const std::size_t bits = bits_start_[key.tile] + i / 64;
            const std::uint64_t mask = std::uint64_t{1} << (i % 64);
            if ((bits_[bits].occupied & mask) == 0) {
                return {start + i, bits, mask, false};
            }
            if (keys_[start + i] == wanted) {
                return {start + i, bits, mask, true};
            }
        }
    }

    std::vector<std::size_t> table_start_;  // per tile, plus the end; table sizes are powers of two
    std::vector<std::size_t> bits_start_;   // per tile, plus the end: the tile's first SlotBits
    std::vector<SlotBits> bits_;
    std::vector<Key> keys_;
    std::vector<CommandMatch> matches_;
};

}  // namespace korv_runtime::command_index
