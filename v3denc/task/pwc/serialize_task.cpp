/*
 * Writes one block of the perceptual coder's PDU from the outputs of the earlier tasks, group by
 * group. configure sorts the bound outputs by type, and the k-th output of each type belongs to
 * group k. append_jobs queues nothing: it selects each group's coded lines and then writes the
 * whole PDU sequentially in the calling thread. When decisions are bound instead of finished bits,
 * the same path writes zeros of the decided lengths for scale factors and coefficients, so both
 * modes share one syntax.
 */
#include "v3denc/task/pwc/serialize_task.h"

#include <algorithm>
#include <bit>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::pwc {

namespace {

// Every non-null output of class C on the Any port, in connection order.
template <class C>
std::vector<const C*> gather_any(const PortSet& ports) {
  // Connection order matters to configure, which matches the lists of different types by index.
  std::vector<const C*> out;
  for (void* item : ports.items(DataType::Any)) {
    const auto* any = static_cast<const AnyValue*>(item);
    if (any != nullptr && any->type != nullptr && *any->type == typeid(C) && any->value != nullptr)
      out.push_back(static_cast<const C*>(any->value));
  }
  return out;
}

// Shifting a 64-bit value by 64 or more is undefined, hence the first test. 7 fits 3 bits, 8 does
// not, and only 0 fits width 0.
bool fits(uint64_t v, uint32_t bits) { return bits >= 64 || (v >> bits) == 0; }
// Width needed for values 0..x: 0 gives 0, 3 gives 2, 4 gives 3.
uint32_t bits_of(uint64_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

// 0 -> 0; 1 -> 1, 0; 2 -> 1, 1.
bool write_tu3(binary::BitWriter& w, uint64_t v) {
  if (v > 2) return false;
  // The written values 1 and 3 match the sequences above because the low bit goes out first.
  return v == 0 ? w.write(0, 1) : w.write(v == 1 ? 1 : 3, 2);
}

// v in `width` bits (nothing for width 0); false when it does not fit.
bool put(binary::BitWriter& w, uint64_t v, uint32_t width) {
  return fits(v, width) && (width == 0 || w.write(v, width));
}

// A list of pairs: presence bit (groups of two or more streams), then its
// length - 1 and the pairs.
template <typename List, typename Each>
bool write_pair_list(binary::BitWriter& w, const List& list, uint64_t n, Each each) {
  // Needs n >= 1, or n - 1 wraps; configure refuses empty groups. A group of one stream can hold
  // no pair and writes nothing at all.
  if (list.size() > n - 1) return false;
  if (n > 1 && !w.write(list.empty() ? 0 : 1, 1)) return false;
  if (list.empty()) return true;
  // A list that gets here has an entry, so n is at least 2 and n - 2 cannot wrap. With n = 5 there
  // are at most 4 pairs: length - 1 takes 2 bits and each stream index 3. With n = 2 the length
  // takes no bits and an index takes 1.
  return put(w, list.size() - 1, bits_of(n - 2)) && each(bits_of(n - 1));
}

// The BWE settings of a record: presence of gains and powers, then its band
// layout, first band and step indices.
bool write_bwe_settings(binary::BitWriter& w, const vimo_zu_bwe_Data_t& r, bool short_frame) {
  const bool gains = has_gains(r);
  const bool powers = has_powers(r);
  if (!w.write(gains ? 1 : 0, 1) || !w.write(powers ? 1 : 0, 1)) return false;
  if (!gains && !powers) return true;
  // Checked before the value is used as an index into the width tables.
  if (r.resolution < 0 || r.resolution > 2) return false;
  static constexpr uint32_t kLong[3] = {6, 5, 7};
  static constexpr uint32_t kShort[3] = {4, 3, 5};
  const auto layout = static_cast<uint64_t>(r.resolution);
  // The width of the first band depends on layout and frame type: layout 1 allows 5 bits (up to
  // 31) in a long frame and 3 bits (up to 7) in a short one.
  if (!write_tu3(w, layout) || !put(w, r.first_band, (short_frame ? kShort : kLong)[layout])) return false;
  // The cast through uint32_t turns a negative step into a huge value, which then fails the 2-bit
  // check instead of being truncated.
  if (gains && !put(w, static_cast<uint64_t>(static_cast<uint32_t>(r.gain_step)), 2)) return false;
  return !powers || put(w, static_cast<uint64_t>(static_cast<uint32_t>(r.power_step)), 2);
}

// n zero bits: a payload the count leaves blank.
bool blank(binary::BitWriter& w, uint64_t n) {
  // Split into chunks of 64 bits: n = 130 goes out as 64, 64 and 2.
  for (; n >= 64; n -= 64)
    if (!w.write(0, 64)) return false;
  return w.write(0, static_cast<uint32_t>(n));
}

// Steps are compared only when the matching gains or powers are present, as write_bwe_settings
// writes them only then.
bool same_settings(const vimo_zu_bwe_Data_t& x, const vimo_zu_bwe_Data_t& y) {
  const bool gains = has_gains(x);
  const bool powers = has_powers(x);
  return gains == has_gains(y) && powers == has_powers(y) && x.resolution == y.resolution &&
         x.first_band == y.first_band && (!gains || x.gain_step == y.gain_step) &&
         (!powers || x.power_step == y.power_step);
}

}  // namespace

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  zu_config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (zu_config_ == nullptr || pick_any(ports, windows_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration, or windows not bound once");
  const auto sf = gather_any<ldc::scale_factors::Serialize::MyOutput>(ports);
  const auto lines = gather_any<ldc::mdct_coefficients::Serialize::MyOutput>(ports);
  const auto sf_decisions = gather_any<ldc::scale_factors::Optimize::MyOutput>(ports);
  const auto line_decisions = gather_any<ldc::mdct_coefficients::Optimize::MyOutput>(ports);
  const auto quantized = gather_any<Quantizer::MyOutput>(ports);
  const auto rotations = gather_any<PCA::MyOutput>(ports);
  const auto bwe = gather_any<BWEdiff::MyOutput>(ports);
  const auto gains = gather_any<ldc::bwe::Serialize::MyOutput>(ports);
  // Bits to write, or decisions to count: not both.
  const bool counts = !sf_decisions.empty();
  if ((counts && (!sf.empty() || !lines.empty())) || !task::zu::pick_choice(ports, choice_))
    return VIMO_FAIL(VIMO_RC_ERROR, "both bits and decisions bound, or more than one choice");
  const uint64_t g = counts ? sf_decisions.size() : sf.size();
  if (g == 0 || g > 64 || (counts ? line_decisions.size() : lines.size()) != g || quantized.size() != g ||
      config.resolution < 0 || config.resolution > 2)
    return VIMO_FAIL(VIMO_RC_ERROR, "no groups, more than 64, inputs not one per group, or resolution outside 0..2");
  // Rotations and extensions are optional, but come for all groups or for none, and gains come
  // exactly when extensions do.
  if ((!rotations.empty() && rotations.size() != g) || (!bwe.empty() && bwe.size() != g) || gains.size() != bwe.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "rotations, extensions or gains not one per group");
  config_ = config;
  counts_ = counts;
  groups_.clear();
  group_sizes_.clear();
  streams_ = 0;
  for (uint64_t k = 0; k < g; ++k) {
    // The rows of the coefficient input define the group's stream count, which also sets the index
    // widths in write_.
    const uint64_t n = counts ? line_decisions[k]->streams.size() : lines[k]->streams.size();
    if (n == 0) return VIMO_FAIL(VIMO_RC_ERROR, "a group without streams");
    Group group;
    if (counts) {
      group.scale_factor_decisions = sf_decisions[k];
      group.coefficient_decisions = line_decisions[k];
    } else {
      group.scale_factors = sf[k];
      group.coefficients = lines[k];
    }
    group.quantized = quantized[k];
    // Null marks an absent optional input; write_ then emits the bits of an empty one.
    group.rotations = rotations.empty() ? nullptr : rotations[k];
    group.bwe = bwe.empty() ? nullptr : bwe[k];
    group.gains = bwe.empty() ? nullptr : gains[k];
    groups_.push_back(group);
    group_sizes_.push_back(n);
    streams_ += n;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (zu_config_ == nullptr || windows_ == nullptr || groups_.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration, windows or groups");
  bool writes = false;
  for (Group& g : groups_) {
    const Quantizer::MyOutput* q = g.quantized;
    // All groups are resolved before the first bit is written, so a missing input fails the call
    // with the earlier bits_ still intact.
    if (!g.lines.choose(choice_, q == nullptr ? nullptr : &q->coded_lines, q == nullptr ? nullptr : &q->short_flags))
      return VIMO_FAIL(VIMO_RC_ERROR, "coded lines missing, not saved, or no saved pass to write");
    writes = g.lines.writes();
  }
  // With nothing to write for this choice, the result of an earlier call is left in place.
  if (!writes) return VIMO_RC_OK;
  bits_.clear();
  bits_.standalone_writes = 0;
  return write_() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// The return value tells whether the records could be read; the answer itself is in common.
// Without an extension common is true, so write_ still emits its flag as 1.
bool Serialize::bwe_common_(uint64_t f, bool& common) const {
  common = true;
  if (groups_.front().bwe == nullptr) return true;
  for (const Group& g : groups_) {
    // Every row of every group is checked to reach frame f before any record is indexed.
    if (g.bwe == nullptr) return false;
    for (const auto& row : g.bwe->parameters)
      if (row.size() <= f) return false;
  }
  const auto& rows = groups_.front().bwe->parameters;
  if (rows.empty()) return false;
  // The first stream of the first group is the reference, and also the record write_ takes the
  // shared settings from.
  const vimo_zu_bwe_Data_t& first = rows[0][f];
  for (const Group& g : groups_)
    for (const auto& row : g.bwe->parameters) common = common && same_settings(first, row[f]);
  return true;
}

namespace {

// One per frame of the block, in the group and in each of its stream rows
// (the rows make the group's stream count).
template <typename Frames, typename Rows>
bool shaped(const Frames& frames, const Rows& rows, uint64_t F) {
  return frames.size() == F && std::all_of(rows.begin(), rows.end(), [&](const auto& row) { return row.size() == F; });
}

}  // namespace

// Must succeed before scale_factor_bits_ and coefficient_bits_ run, as they index by frame without
// a check.
bool Serialize::shaped_(const Group& group, uint64_t F) const {
  return counts_ ? shaped(group.scale_factor_decisions->frames, group.coefficient_decisions->streams, F)
                 : shaped(group.scale_factors->frames, group.coefficients->streams, F);
}

bool Serialize::scale_factor_bits_(const Group& group, uint64_t f) {
  // When counting, the decided number of zero bits stands in for the payload, so the PDU length
  // follows from the decisions.
  return counts_ ? blank(bits_, group.scale_factor_decisions->frames[f].bits)
                 : bits_.write_bytes(group.scale_factors->frames[f]);
}

bool Serialize::coefficient_bits_(const Group& group, uint64_t j, uint64_t f) {
  return counts_ ? blank(bits_, group.coefficient_decisions->streams[j][f].bits)
                 : bits_.write_bytes(group.coefficients->streams[j][f]);
}

bool Serialize::gain_bits_(const ldc::bwe::Serialize::Bits& gains) {
  // Called only for records with gains, so an entry without data is an error. Finished gain bits
  // are bound in both modes; counting uses just their size.
  if (!gains.has_data) return false;
  return counts_ ? blank(bits_, gains.bits.bit_size()) : bits_.write_bytes(gains.bits);
}

// The order of writes is the syntax: header, size, group layout, then frames. A false return
// leaves a partial PDU in bits_.
bool Serialize::write_() {
  binary::BitWriter& w = bits_;
  const uint64_t S = streams_;
  const std::optional<uint32_t> index_bits = zu_config_->audio_stream_ix_bw();
  // Counts are stored minus one, so 3 streams are written as 2; S is at least 1 because no group
  // is empty.
  if (!index_bits || !fits(S - 1, *index_bits)) return false;
  if (!w.write(kPwcGroupType, 3, "pwc.header.asg_type") || !w.write(S - 1, *index_bits, "pwc.header.stream_count_ix"))
    return false;
  // The payload size: placeholder chunks, rewritten once the payload's
  // length is known.
  binary::BitWriter::SizeMark size_mark;
  // What is written between this call and close_size is the payload being measured.
  if (!w.open_size(size_mark, 8)) return false;

  const uint64_t G = groups_.size();
  // The group count is unary: 3 groups give 1, 1, 0.
  for (uint64_t g = 0; g + 1 < G; ++g)
    if (!w.write(1, 1)) return false;
  if (!w.write(0, 1)) return false;
  for (uint64_t g = 0; g + 1 < G; ++g) {
    // The last group's size is not written, as it is the stream total less the others. Any other
    // group leaves at least one stream over, so its size - 1 is at most S - 2: with sizes 3 and 2,
    // S is 5 and the value 2 takes 2 bits. With sizes 1 and 1 the width is 0 and nothing is
    // written.
    const uint32_t width = S >= 2 ? bits_of(S - 2) : 0;
    if (!fits(group_sizes_[g] - 1, width) || (width > 0 && !w.write(group_sizes_[g] - 1, width))) return false;
  }

  const uint64_t F = windows_->window_types.size();
  // Checked for all groups up front, since the frame loop visits every group within each frame.
  for (uint64_t g = 0; g < G; ++g)
    if (!shaped_(groups_[g], F)) return false;
  for (uint64_t f = 0; f < F; ++f) {
    const int32_t t = windows_->window_types[f];
    if (t < 0 || t > 3 || !w.write(static_cast<uint64_t>(t), 2)) return false;
    const bool short_frame = t == kEightShort;
    bool common = true;
    if (!bwe_common_(f, common) || !w.write(common ? 1 : 0, 1)) return false;
    const bool bwe = groups_.front().bwe != nullptr;
    // Together with the common flag, a frame without extension starts 1, 0, 0 after its window
    // type.
    if (!bwe) {
      // No bandwidth extension: no gains, no powers.
      if (!w.write(0, 1) || !w.write(0, 1)) return false;
    } else if (common && !write_bwe_settings(w, groups_.front().bwe->parameters[0][f], short_frame)) {
      return false;
    }
    for (uint64_t g = 0; g < G; ++g) {
      const Group& group = groups_[g];
      const uint64_t n = group_sizes_[g];
      if (!write_tu3(w, static_cast<uint64_t>(config_.resolution))) return false;
      if (bwe) {
        if (group.bwe->diff_pairs.size() != F) return false;
        const auto& pairs = group.bwe->diff_pairs[f];
        if (!write_pair_list(w, pairs, n, [&](uint32_t width) {
              return std::all_of(pairs.begin(), pairs.end(),
                                 [&](const IxPair& p) { return put(w, p.first, width) && put(w, p.second, width); });
            }))
          return false;
      } else if (n > 1 && !w.write(0, 1)) {
        return false;
      }
      // An absent rotation input takes the path of an empty list, so groups of two or more streams
      // still get their presence bit.
      static const std::vector<PairRotation> kNone;
      if (group.rotations != nullptr && group.rotations->rotations.size() != F) return false;
      const auto& rotations = group.rotations != nullptr ? group.rotations->rotations[f] : kNone;
      // Rotations are written last to first.
      if (!write_pair_list(w, rotations, n, [&](uint32_t width) {
            for (auto it = rotations.rbegin(); it != rotations.rend(); ++it) {
              if (!put(w, it->a, width) || !put(w, it->b, width) || !w.write(it->per_band != 0 ? 1 : 0, 1) ||
                  it->angles.empty() || it->angles.size() != it->band_count)
                return false;
              // When the bands share one angle only the first is sent: 5 bits instead of 25 for
              // five bands. The 5-bit field limits an index to 0..31.
              const uint64_t count = it->per_band != 0 ? it->angles.size() : 1;
              for (uint64_t i = 0; i < count; ++i)
                if (it->angles[i] < 0 || !put(w, static_cast<uint64_t>(it->angles[i]), 5)) return false;
            }
            return true;
          }))
        return false;
      const std::vector<uint64_t>& coded_lines = *group.lines.a;
      const std::vector<int32_t>& short_flags = *group.lines.b;
      // The flag saved with the coded lines must agree with the window type, which decides the
      // field widths below.
      if (coded_lines.size() != F || short_flags.size() != F || (short_flags[f] == 1) != short_frame) return false;
      const uint64_t L = coded_lines[f];
      // Storing L - 1 lets the full 1024 lines fit 10 bits and 128 fit 7; L = 0 has no
      // representation and fails.
      if (L == 0 || L > (short_frame ? 128u : 1024u) || !w.write(L - 1, short_frame ? 7 : 10)) return false;
      if (!scale_factor_bits_(group, f)) return false;
      if (bwe && (group.bwe->parameters.size() != n || group.gains->streams.size() != n)) return false;
      for (uint64_t j = 0; j < n; ++j) {
        // No gain offset.
        if (!w.write(0, 1) || !coefficient_bits_(group, j, f)) return false;
        if (!bwe) continue;
        if (group.bwe->parameters[j].size() != F || group.gains->streams[j].size() != F) return false;
        const vimo_zu_bwe_Data_t& record = group.bwe->parameters[j][f];
        // Streams with differing settings each carry their own, right after their coefficients.
        if (!common && !write_bwe_settings(w, record, short_frame)) return false;
        // Per-stream powers have no coding in this PDU.
        if (has_powers(record)) return false;
        if (!has_gains(record)) continue;
        const uint32_t width = short_frame ? 7 : 10;
        const auto& gains = group.gains->streams[j][f];
        // The end is stored minus one, so 0 is refused before the subtraction could wrap. In a
        // short frame an end of 128 is written as 127 in 7 bits.
        if (record.source_end == 0 || !put(w, record.source_begin, width) || !put(w, record.source_end - 1, width) ||
            !gain_bits_(gains))
          return false;
      }
    }
  }
  // The size is known only now, after the last frame, and replaces the placeholder chunks.
  return w.close_size(size_mark);
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
