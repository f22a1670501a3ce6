#pragma once
// Per-entry steps of the configuration checks: stream pairs, output
// numbering, slot totals and weights, tool entries, the order after a
// parametric set and the profile marks.

#include <cstdint>
#include <map>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"
#include "v3denc/encode/zu/program_profile.h"

namespace vimo::v3denc::v1::encode::zu {

// Positions (first occurrences) of each listed stream pair that the
// coding group holds both streams of.
void assign_stream_pairs(Entry& entry, const algo::zu::PairList& pairs);

// New output numbers for the entry's coded streams; `error` is raised by
// a VimoCodec group or parametric channel step whose lists overlap.
void number_streams(const Entry& entry, uint64_t& counter, std::map<uint64_t, uint64_t>& numbers, bool& error);

// Adds the entry's estimated kbit/s to its slot's total.
void add_slot_bits(ConcurrentConfig& config, const Entry& entry, uint32_t sample_rate, bool& error);

void add_group_weight(ConcurrentConfig& config, Entry& entry, SlotWeights& weights);

// A slot whose groups weigh nothing in sum (each has 47 streams) gives
// its groups equal shares.
void set_group_share(const ConcurrentConfig& config, Entry& entry, const SlotWeights& weights, float total);

void collect_tool_entry(ConcurrentConfig& config, const Entry& entry);

// The VimoCodec group covers every channel of variant v of bed b: `set`
// (the new set's id) is counted as a match; an unset id raises `error`.
void match_covering_entry(const ConcurrentConfig& config, const Entry& entry, uint64_t bed, uint64_t v,
                          std::optional<uint64_t> set, uint64_t& matches, bool& error);

// A parametric step of bed b, variant v moves to the end of the order.
void move_parametric_entry(ConcurrentConfig& config, const Entry& entry, uint64_t bed, uint64_t v, bool& error);

// Both visits over the plan's main list for the new set `set` of bed b,
// variant v; 1 on a raised flag, on several covering groups or when the
// set is not in the order.
vimo_ReturnCode_t order_after_parametric_set(ConcurrentConfig& config, uint64_t bed, uint64_t v,
                                             std::optional<uint64_t> set);

// Marks the streams one entry codes for the profile estimate of
// programme `program`.
void mark_streams(const Entry& entry, uint64_t program, StreamTables& tables, const vimo_zu_schema_Config_t& config);

}  // namespace vimo::v3denc::v1::encode::zu
