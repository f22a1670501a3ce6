/*
 * Checks a waveform payload, then lays it out as a bit stream through one templated routine that
 * serves both to measure and to write. Sizing runs the layout over a counting sink and adds the
 * sizes of the matrix-coded parts from the facade table; writing runs it over the real bit writer.
 * For each coded part, a binder picks the facade class, the key and the matrix region, and refills
 * the constraints object shared through the view just before use. The layout indexes the payload
 * without bounds checks, so both entry points run the full check first. When tracing is on, sizing
 * also tallies bits per stream.
 */
#include "comp/zu/encoder/pdu/generation/pwc.h"

#include <bit>
#include <string>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/window_groups.h"
#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/pdu_widths.h"

namespace vimo::zu::encoder::pdu::generation::pwc {

namespace {

using ScaleFacade = ldc::matrix::encoder::Facade<0, unsigned int>;
using SignedFacade = ldc::matrix::encoder::Facade<1, int>;
using PlainFacade = ldc::matrix::encoder::Facade<0, int>;

// Gives the field width for a largest value x, not for a count: bits(0) is 0, bits(3) is 2 and
// bits(127) is 7. Callers therefore pass the count less one.
uint32_t bits(uint64_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

// Two bits hold a level of 0 to 3, the range check_payload enforces.
constexpr uint32_t kLevelBits = 2;
constexpr uint32_t kAngleBits = static_cast<uint32_t>(schema::pwc_pca_angle_bits);
constexpr uint32_t kFrameLength = 1024;

bool short_windows(const Frame& frame) { return frame.window_mode == zu::pwc::kShortWindowMode; }
uint64_t lines_per_window(const Frame& frame) {
  return short_windows(frame) ? zu::pwc::kShortLines : zu::pwc::kLongLines;
}
// The span of window groups has one entry per window, so its length doubles as the row count of
// the line and BWE matrices.
uint64_t windows(const Frame& frame) { return zu::pwc::window_groups(frame.window_mode).size(); }

// Positions of a pair list inside a group of n streams: 1 to n - 1 pairs of
// two different streams of the group.
uint64_t first_of(const Pair& p) { return p.first_ix; }
uint64_t second_of(const Pair& p) { return p.second_ix; }
uint64_t first_of(const Pca& p) { return p.first; }
uint64_t second_of(const Pca& p) { return p.second; }

template <typename P>
bool pairs_valid(const std::vector<P>& list, uint64_t n) {
  // n is at least 1 here because check_payload has rejected empty groups, so n - 1 cannot wrap.
  // For n = 1 only an empty list passes; for n = 3 up to two pairs do.
  if (list.size() > n - 1) return false;
  for (const P& pair : list)
    if (first_of(pair) >= n || second_of(pair) >= n || first_of(pair) == second_of(pair)) return false;
  return true;
}

// The BWE settings the comparison for the shared bit looks at.
bool same_bwe_settings(const Stream& a, const Stream& b) {
  // Presence is matched first and each level is compared only where its data exists, since a level
  // is written only then. A leftover level on a stream without that data does not clear the shared
  // bit.
  if (a.bwe_section != b.bwe_section || a.bwe_first_band != b.bwe_first_band) return false;
  if (a.has_gains() != b.has_gains() || a.has_powers() != b.has_powers()) return false;
  if (a.has_gains() && a.bwe_gains_level != b.bwe_gains_level) return false;
  if (a.has_powers() && a.bwe_powers_level != b.bwe_powers_level) return false;
  return true;
}

// Comparing each stream with the first is enough, as equality carries over between them. Needs at
// least one group with one stream, which check_payload guarantees.
bool shared_bwe(const Frame& frame) {
  const Stream& first = frame.groups[0].streams[0];
  for (const Group& group : frame.groups)
    for (const Stream& stream : group.streams)
      if (!same_bwe_settings(first, stream)) return false;
  return true;
}

// Only the second position counts: the first stream of a pair stays unpaired unless another pair
// names it second. The answer drives the coder key, the facade class and the techniques, so they
// have to come from this one test.
bool is_paired(const Group& group, uint64_t j) {
  for (const Pair& pair : group.bwe_pairs)
    if (pair.second_ix == j) return true;
  return false;
}

// The shape must match exactly, unlike that of the line matrix, because the whole BWE matrix is
// bound as the coding region.
bool bwe_matrix_valid(const Matrix<int32_t>& m, const Frame& frame, uint64_t columns) {
  return m.rows == windows(frame) && m.columns == columns && m.holds_shape();
}

// Every check of the layout and of the facades' inputs.
bool check_payload(const Payload& p, std::span<const uint64_t> streams, const view::View& view) {
  const uint64_t G = p.group_stream_counts.size();
  const uint64_t N = streams.size();
  if (G == 0) return false;
  uint64_t sum = 0;
  for (uint64_t c : p.group_stream_counts) {
    // Comparing with the remainder N - sum avoids overflow and keeps sum at or below N, so the
    // subtraction never wraps. With N = 5, counts 2 and 3 pass, while 2 and 4 fail because 4
    // exceeds the remaining 3. With N = 0 any count fails.
    if (c == 0 || c > N - sum) return false;
    sum += c;
  }
  if (sum != N) return false;
  // A block size of 2048 needs exactly two frames.
  if (p.frames.size() != view.header.block_size / kFrameLength) return false;
  const uint32_t R = view.header.sample_rate;
  const bool rotation_rate = R == 32000 || R == 44100 || R == 48000;
  for (const Frame& frame : p.frames) {
    // The mode is written in a 2-bit field, so 3 is the largest value that fits.
    if (frame.window_mode > 3 || frame.groups.size() != G) return false;
    const bool is_short = short_windows(frame);
    const uint64_t L = lines_per_window(frame);
    // Runs on across the groups and restarts in each frame, so every frame has to list the streams
    // in the same order as the PDU's own index list.
    uint64_t position = 0;
    for (uint64_t g = 0; g < G; ++g) {
      const Group& group = frame.groups[g];
      const uint64_t n = p.group_stream_counts[g];
      if (group.streams.size() != n || group.band_resolution > 2) return false;
      // Zero is refused because the layout writes coded_lines - 1, and a value above L would
      // overflow that field and the line region.
      if (group.coded_lines == 0 || group.coded_lines > L) return false;
      if (!pairs_valid(group.bwe_pairs, n) || !pairs_valid(group.pca, n)) return false;
      if (!group.pca.empty() && !rotation_rate) return false;
      for (const Pca& rotation : group.pca) {
        if (rotation.angles.size() != kRotationBands) return false;
        // Without per_band only the first code is checked, as only that one is written. With 5-bit
        // codes, 31 shifts down to 0 and passes, while 32 leaves 1 and fails.
        for (uint64_t b = 0; b < (rotation.per_band ? kRotationBands : 1); ++b)
          if (rotation.angles[b] >> kAngleBits) return false;
      }
      const auto resolution = static_cast<int32_t>(group.band_resolution);
      if (zu::pwc::band_count(R, resolution, static_cast<int32_t>(frame.window_mode)) == 0) return false;
      const zu::pwc::ScaleFactorView coded =
          zu::pwc::scale_factor_view(group.coded_lines, R, resolution, short_windows(frame));
      const Matrix<uint32_t>& sf = group.scale_factors;
      // Rows must match exactly, but extra columns are allowed because the matrix's own column
      // count is passed on as the row stride.
      if (sf.rows != coded.rows || sf.columns < coded.columns || !sf.holds_shape()) return false;
      for (const Stream& stream : group.streams) {
        if (stream.audio_stream_idx != streams[position++]) return false;
        if (stream.stream_gain < -16 || stream.stream_gain > 16) return false;
        const Matrix<int32_t>& lines = stream.coefficients;
        // The matrix may be larger than what is coded; with_part binds just the leading windows
        // and the first coded_lines columns.
        if (lines.rows < windows(frame) || lines.columns < group.coded_lines || !lines.holds_shape()) return false;
        if (stream.has_gains() || stream.has_powers()) {
          const uint64_t S = bwe_section_size(stream.bwe_section, is_short);
          // S is 0 for an unknown section. Keeping the first band below S also keeps S -
          // bwe_first_band at 1 or more: a long section 0 with first band 10 needs 64 - 10 = 54
          // columns.
          if (S == 0 || stream.bwe_first_band >= S) return false;
          if (stream.has_gains() &&
              (stream.bwe_gains_level > 3 || !bwe_matrix_valid(stream.bwe_gains, frame, S - stream.bwe_first_band) ||
               stream.bwe_first_line >= L || stream.bwe_end_line == 0 || stream.bwe_end_line > L))
            return false;
          if (stream.has_powers() &&
              (stream.bwe_powers_level > 3 || !bwe_matrix_valid(stream.bwe_powers, frame, S - stream.bwe_first_band)))
            return false;
        }
      }
    }
  }
  return true;
}

template <typename Sink>
bool write_bwe_settings(Sink& w, const Stream& s, bool is_short, uint64_t& level_bits) {
  const bool gains = s.has_gains(), powers = s.has_powers();
  if (!w.write_bit(gains) || !w.write_bit(powers)) return false;
  if (gains || powers) {
    // The section goes before the first band because it sets that field's width: 7 bits for a long
    // section 2, but 3 bits for a short section 1.
    if (!schema::write_three_value(w, s.bwe_section) ||
        !w.write_uint(s.bwe_first_band, bwe_first_band_bits(s.bwe_section, is_short)))
      return false;
  }
  if (gains && !w.write_uint(s.bwe_gains_level, kLevelBits)) return false;
  if (powers && !w.write_uint(s.bwe_powers_level, kLevelBits)) return false;
  // Hands back 0, 2 or 4 bits, so that emit can take the levels out of the traced BWE share.
  level_bits = kLevelBits * (uint64_t{gains} + uint64_t{powers});
  return true;
}

template <typename Sink, typename P>
bool write_pair_head(Sink& w, const std::vector<P>& list, const ldc::BitWidths& widths) {
  // The count is stored less one, which is possible because the presence bit already covers the
  // empty list; size() - 1 is not evaluated for an empty one.
  return w.write_bit(!list.empty()) && (list.empty() || w.write_uint(list.size() - 1, widths.count_bits));
}

// The coded parts.
enum class Part { scale_factors, lines, gains, powers };

// Per-stream bits for the trace.
struct Tally {
  // Both vectors are indexed by the stream's place across all groups and summed over the frames.
  // The BWE bits are included in `stream` as well as in `bwe`.
  std::vector<uint64_t> stream;
  std::vector<uint64_t> bwe;
};

// The whole layout. `coder.coded(part, d, g, j)` adds or writes a coded
// part; `coder.position(w)` is the payload position so far.
template <typename Sink, typename Coder>
bool emit(Sink& w, const Payload& p, uint64_t N, uint64_t sample_rate, Coder& coder, Tally* tally) {
  // Relies on a payload that check_payload accepted. A new field added here reaches the count and
  // the output together, which keeps the two in step.
  const uint64_t G = p.group_stream_counts.size();
  if (!w.write_unary(G - 1)) return false;
  // The last group's count is left out because it is N less the others. With two or more groups a
  // count is at most N - 1, so count - 1 fits bits(N - 2): for N = 5 and groups of 2 and 3, the
  // value 1 goes out in 2 bits. The N >= 2 test keeps N - 2 from wrapping.
  for (uint64_t g = 0; g + 1 < G; ++g)
    if (!w.write_uint(p.group_stream_counts[g] - 1, N >= 2 ? bits(N - 2) : 0)) return false;
  for (uint64_t d = 0; d < p.frames.size(); ++d) {
    const Frame& frame = p.frames[d];
    const bool is_short = short_windows(frame);
    // Wide enough for 0 to L - 1, which is why coded_lines and bwe_end_line, ranging from 1 to L,
    // are written less one while bwe_first_line goes out as it is.
    const uint32_t WL = bits(lines_per_window(frame) - 1);
    const bool shared = shared_bwe(frame);
    if (!w.write_uint(frame.window_mode, 2) || !w.write_bit(shared)) return false;
    uint64_t level_bits = 0;
    // When all streams agree, the first one's settings stand for the whole frame and the
    // per-stream copies below are skipped.
    if (shared && !write_bwe_settings(w, frame.groups[0].streams[0], is_short, level_bits)) return false;
    uint64_t stream_index = 0;
    for (uint64_t g = 0; g < G; ++g) {
      const Group& group = frame.groups[g];
      const uint64_t n = group.streams.size();
      const ldc::BitWidths widths = ldc::BitWidths::of(n);
      const uint32_t Wi = widths.position_bits;
      if (!schema::write_three_value(w, group.band_resolution)) return false;
      if (n > 1) {
        if (!write_pair_head(w, group.bwe_pairs, widths)) return false;
        // Pairs go out from last to first. Testing k before the decrement lets the unsigned index
        // stop at zero and handles an empty list.
        for (uint64_t k = group.bwe_pairs.size(); k-- > 0;)
          if (!w.write_uint(group.bwe_pairs[k].first_ix, Wi) || !w.write_uint(group.bwe_pairs[k].second_ix, Wi))
            return false;
      }
      if (!write_pca_pairs(widths, w, group.pca, sample_rate)) return false;
      // The scale-factor region is derived from coded_lines, so the line count precedes the coded
      // matrix. The stream argument 0 is a filler, as the scale factors belong to the group.
      if (!w.write_uint(group.coded_lines - 1, WL) || !coder.coded(Part::scale_factors, d, g, 0)) return false;
      for (uint64_t j = 0; j < n; ++j, ++stream_index) {
        const Stream& s = group.streams[j];
        // p0 to p1 covers the gain and the lines; everything from p1 to the end of this stream's
        // data counts as BWE.
        const uint64_t p0 = coder.position(w);
        if (!write_stream_gain(w, s.stream_gain) || !coder.coded(Part::lines, d, g, j)) return false;
        const uint64_t p1 = coder.position(w);
        if (!shared && !write_bwe_settings(w, s, is_short, level_bits)) return false;
        if (s.has_gains()) {
          if (!w.write_uint(s.bwe_first_line, WL) || !w.write_uint(s.bwe_end_line - 1, WL) ||
              !coder.coded(Part::gains, d, g, j))
            return false;
        }
        if (s.has_powers() && !coder.coded(Part::powers, d, g, j)) return false;
        // With p0 = 100, p1 = 400, an end at 480 and unshared settings holding both levels, the
        // BWE share is 80 - 4 = 76 and the stream's share 300 + 76 = 376. Under shared settings
        // level_bits still holds the frame-wide value, so it must not be subtracted, and the
        // shared block is charged to no stream.
        if (tally != nullptr) {
          // The levels count in the payload but not in the trace.
          const uint64_t bwe = coder.position(w) - p1 - (shared ? 0 : level_bits);
          tally->bwe[stream_index] += bwe;
          tally->stream[stream_index] += p1 - p0 + bwe;
        }
      }
    }
  }
  return true;
}

// Binds the facade of a part to its numbers, with its techniques and
// groups.
class Binder {
 public:
  // Keeps references to the payload and the view, so both must outlive the binder. The view is
  // taken as mutable because its matrix_constraints is rewritten for each part.
  Binder(const Payload& p, view::View& view, uint64_t asset_id)
      : p_(p), view_(view), asset_id_(asset_id), props_(view.matrix_constraints) {}

  // Scale factors are keyed by asset, group and frame, the other parts by audio stream index and
  // frame. The pairing flag gives a stream's paired and unpaired BWE data separate keys, matching
  // their different facade classes.
  uint64_t key(Part part, uint64_t d, uint64_t g, uint64_t j) const {
    const Group& group = p_.frames[d].groups[g];
    switch (part) {
      case Part::scale_factors:
        return key_scale_factors(asset_id_, g, d);
      case Part::lines:
        return key_mdct_coeffs(group.streams[j].audio_stream_idx, d);
      case Part::gains:
        return key_bwe_gains(group.streams[j].audio_stream_idx, d, is_paired(group, j) ? 1 : 0);
      case Part::powers:
        return key_bwe_powers(group.streams[j].audio_stream_idx, d, is_paired(group, j) ? 1 : 0);
    }
    return 0;
  }

  // Calls `use.template operator()<F>(key, bind)` with the facade class of
  // the part and a binder for it.
  template <typename Use>
  bool with_part(Part part, uint64_t d, uint64_t g, uint64_t j, Use&& use) {
    // The bind callback captures locals of this call and reads props_, so `use` must run it before
    // returning and must not keep it for later. The groups are assigned before `use` is called,
    // because configure reads them.
    const Frame& frame = p_.frames[d];
    const Group& group = frame.groups[g];
    const uint64_t k = key(part, d, g, j);
    const std::span<const uint64_t> rows = zu::pwc::window_groups(frame.window_mode);
    if (part == Part::scale_factors) {
      const Matrix<uint32_t>& sf = group.scale_factors;
      const auto resolution = static_cast<int32_t>(group.band_resolution);
      const auto mode = static_cast<int32_t>(frame.window_mode);
      const uint64_t R = view_.header.sample_rate;
      const uint64_t bands = zu::pwc::band_count(R, resolution, mode);
      const zu::pwc::ScaleFactorView coded =
          zu::pwc::scale_factor_view(group.coded_lines, R, resolution, short_windows(frame));
      // Each scale-factor row becomes a row group of one; the span takes as many of these two
      // entries as there are rows. The columns form a single group of the full band count, even
      // when fewer bands are coded.
      const uint64_t sf_rows[] = {1, 1};
      if (coded.rows != sf.rows || !assign(std::span<const uint64_t>(sf_rows, sf.rows), {&bands, 1}, false))
        return false;
      // The region starts at the view's first row and column rather than at zero, while the data
      // pointer and stride describe the whole matrix.
      return use.template operator()<ScaleFacade>(k, [&](ScaleFacade& f) {
        return f.configure(
            sf.data.data(), sf.rows, sf.columns, static_cast<int64_t>(sf.columns),
            {coded.first_row, coded.first_row + coded.rows, coded.first_column, coded.first_column + coded.columns},
            scale_factor_techniques(view_.performance_type), props_);
      });
    }
    const Stream& s = group.streams[j];
    if (part == Part::lines) {
      const Matrix<int32_t>& m = s.coefficients;
      if (!assign(rows, zu::pwc::line_groups(frame.window_mode), true)) return false;
      return use.template operator()<SignedFacade>(k, [&](SignedFacade& f) {
        // The region ends at coded_lines, so values in later columns are neither coded nor
        // reported. The stride stays the full column count.
        return f.configure(m.data.data(), m.rows, m.columns, static_cast<int64_t>(m.columns),
                           {0, rows.size(), 0, group.coded_lines}, line_techniques(view_.performance_type), props_);
      });
    }
    const Matrix<int32_t>& m = part == Part::gains ? s.bwe_gains : s.bwe_powers;
    const uint64_t columns = m.columns;
    if (!assign(rows, {&columns, 1}, true)) return false;
    // Repeats the test made for the key, so that a paired stream gets SignedFacade and an unpaired
    // one PlainFacade, each with its own technique set.
    const bool paired = is_paired(group, j);
    auto bind = [&](auto& f) {
      return f.configure(m.data.data(), m.rows, m.columns, static_cast<int64_t>(m.columns), {0, m.rows, 0, m.columns},
                         ldc::Techniques::all(paired ? 1 : 4), props_);
    };
    if (paired) return use.template operator()<SignedFacade>(k, bind);
    return use.template operator()<PlainFacade>(k, bind);
  }

 private:
  // Overwrites the truncatable flag and both group lists on each call, so nothing carries over
  // from the part bound before. Fails if either list cannot be resized.
  bool assign(std::span<const uint64_t> rows, std::span<const uint64_t> columns, bool truncatable) {
    props_.truncatable = truncatable;
    if (!props_.raw_row_groups.resize(rows.size()) || !props_.raw_column_groups.resize(columns.size())) return false;
    for (uint64_t i = 0; i < rows.size(); ++i) props_.raw_row_groups[i] = rows[i];
    for (uint64_t i = 0; i < columns.size(); ++i) props_.raw_column_groups[i] = columns[i];
    return true;
  }

  const Payload& p_;
  const view::View& view_;
  uint64_t asset_id_;
  // The view's: every part sets all of it that the facades read.
  ldc::matrix::Constraints& props_;
};

struct Counter {
  Binder& binder;
  ldc::FacadeTable& table;
  uint64_t coded_bits = 0;

  // The counting sink sees only the plain fields. The coded parts are added up separately, so the
  // true position is the sum of the two.
  uint64_t position(const schema::BitCounter& w) const { return w.bit_size() + coded_bits; }
  bool coded(Part part, uint64_t d, uint64_t g, uint64_t j) {
    return binder.with_part(part, d, g, j, [&]<typename F>(uint64_t key, auto&& bind) {
      F* facade = nullptr;
      if constexpr (std::is_same_v<F, ScaleFacade>)
        facade = prepare_unsigned_encoder(table, key, bind);
      else
        facade = prepare_signed_encoder<F>(table, key, bind);
      if (facade == nullptr) return false;
      // The size is looked up under the key together with the fingerprint of the facade as now
      // bound. If the facade or the size is absent, the whole count fails.
      const std::optional<uint64_t> size = table.cached_bit_size(key, facade->fingerprint());
      if (!size.has_value()) return false;
      coded_bits += *size;
      return true;
    });
  }
};

struct Writer {
  Binder& binder;
  ldc::FacadeTable& table;
  schema::BitWriter& out;

  // Coded parts go into the same writer as the plain fields, so its size alone is the position.
  // This holds because write_payload hands one writer to both the coder and emit.
  uint64_t position(const schema::BitWriter& w) const { return w.bit_size(); }
  bool coded(Part part, uint64_t d, uint64_t g, uint64_t j) {
    return binder.with_part(part, d, g, j, [&]<typename F>(uint64_t key, auto&& bind) {
      return ldc::write_facade<F>(out, table, key, bind);
    });
  }
};

// Turns off just the listed flags and leaves the rest as Techniques::all set them, so it must
// follow that call.
void set_flags(ldc::Techniques& t, std::initializer_list<int> cleared) {
  for (int flag : cleared) t.flags[flag] = 0;
}

}  // namespace

// The sizes are not in ascending order of section: section 0 is the middle one. Each long size is
// four times the short one, as with 16 and 64. The 0 for an unknown section is what check_payload
// tests for.
uint64_t bwe_section_size(uint32_t section, bool short_windows) {
  constexpr uint64_t kShort[] = {16, 8, 32};
  constexpr uint64_t kLong[] = {64, 32, 128};
  if (section > 2) return 0;
  return short_windows ? kShort[section] : kLong[section];
}

uint32_t bwe_first_band_bits(uint32_t section, bool short_windows) {
  const uint64_t S = bwe_section_size(section, short_windows);
  // The largest first band is S - 1, so a short section 2 with S = 32 takes bits(31) = 5 bits. The
  // zero test keeps S - 1 from wrapping.
  return S == 0 ? 0 : bits(S - 1);
}

uint64_t key_scale_factors(uint64_t unit, uint64_t group, uint64_t frame) {
  return coder_key("scale_factors", unit, group, frame);
}
uint64_t key_mdct_coeffs(uint64_t stream, uint64_t frame) { return coder_key("mdct_coeffs", stream, frame); }
uint64_t key_bwe_gains(uint64_t stream, uint64_t frame, uint8_t paired) {
  return coder_key("bwe_gains", stream, frame, uint64_t{paired});
}
uint64_t key_bwe_powers(uint64_t stream, uint64_t frame, uint8_t paired) {
  return coder_key("bwe_powers", stream, frame, uint64_t{paired});
}

template <typename Sink>
bool write_pca_pairs(const ldc::BitWidths& sizes, Sink& writer, std::span<const Pca> pairs, uint64_t sample_rate) {
  if (sizes.streams <= 1) return true;
  if (!writer.write_bit(!pairs.empty())) return false;
  // A count width of 0 means the presence bit already settles the count, so the field is skipped.
  if (!pairs.empty() && sizes.count_bits != 0 && !writer.write_uint(pairs.size() - 1, sizes.count_bits)) return false;
  // The rate is tested only inside the loop, so an empty list succeeds at any rate. The test is
  // repeated from check_payload because this function can also be called on its own.
  const bool rotation_rate = sample_rate == 32000 || sample_rate == 44100 || sample_rate == 48000;
  for (uint64_t k = pairs.size(); k-- > 0;) {
    const Pca& r = pairs[k];
    if (!writer.write_uint(r.first, sizes.position_bits) || !writer.write_uint(r.second, sizes.position_bits))
      return false;
    // The size test comes before the angles are indexed, and per_band goes out first because it
    // decides whether one code or five follow.
    if (!rotation_rate || r.angles.size() != kRotationBands || !writer.write_bit(r.per_band)) return false;
    for (uint64_t b = 0; b < (r.per_band ? kRotationBands : 1); ++b)
      if (!writer.write_uint(r.angles[b], kAngleBits)) return false;
  }
  return true;
}

// The template bodies are defined in this source file, so other translation units can link only
// against the sinks instantiated here. A new sink type needs its own line, as it does for
// write_stream_gain.
template bool write_pca_pairs<schema::BitWriter>(const ldc::BitWidths&, schema::BitWriter&, std::span<const Pca>,
                                                 uint64_t);
template bool write_pca_pairs<schema::BitCounter>(const ldc::BitWidths&, schema::BitCounter&, std::span<const Pca>,
                                                  uint64_t);

// The audio stream index is appended to each name, so stream 7 yields "bit_size_audio_stream_7".
// The first count already contains the second; adding them would count the BWE bits twice.
void trace_bit_sizes(view::TraceRecord& record, const StreamBitSizes& entry) {
  const std::string id = std::to_string(entry.stream);
  record.set("bit_size_audio_stream_" + id, entry.audio_bits);
  record.set("bit_size_bwe_audio_stream_" + id, entry.bwe_bits);
}

template <typename Sink>
bool write_stream_gain(Sink& w, int32_t gain) {
  // Testing the range first also keeps the negation below from overflowing on the smallest
  // int32_t.
  if (gain < -16 || gain > 16) return false;
  if (gain == 0) return w.write_bit(false);
  const uint32_t magnitude = static_cast<uint32_t>(gain < 0 ? -gain : gain);
  // A gain of -5 becomes a 1, then 4 in four bits, then a 1 for the sign, six bits in all. Since
  // zero has its own code, magnitude 16 is stored as 15 and still fits.
  return w.write_bit(true) && w.write_uint(magnitude - 1, 4) && w.write_bit(gain < 0);
}

template bool write_stream_gain<schema::BitWriter>(schema::BitWriter&, int32_t);
template bool write_stream_gain<schema::BitCounter>(schema::BitCounter&, int32_t);

ldc::Techniques scale_factor_techniques(view::PerformanceType kind) {
  using K = view::PerformanceType;
  switch (kind) {
    case K::just_in_time: {
      ldc::Techniques t = ldc::Techniques::all(3);
      set_flags(t, {4, 5, 6, 7, 27});
      return t;
    }
    case K::maximum_efficiency:
    case K::once: {
      ldc::Techniques t = ldc::Techniques::all(1);
      set_flags(t, {4, 5, 27});
      return t;
    }
    // Differs from just_in_time only in also clearing flag 0.
    case K::maximum_speed: {
      ldc::Techniques t = ldc::Techniques::all(3);
      set_flags(t, {0, 4, 5, 6, 7, 27});
      return t;
    }
  }
  // Reached only for a kind outside the cases above; all techniques then stay as all(0) sets them.
  return ldc::Techniques::all(0);
}

ldc::Techniques line_techniques(view::PerformanceType kind) {
  // Kinds other than the two tested below keep this set unchanged.
  ldc::Techniques t = ldc::Techniques::all(0);
  if (kind == view::PerformanceType::just_in_time) set_flags(t, {4, 5, 6, 7, 12, 13, 14, 15, 22, 23});
  if (kind == view::PerformanceType::maximum_speed) set_flags(t, {0, 4, 5, 6, 7, 27});
  return t;
}

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  // Must come before emit and the binder, which index frames, groups, streams and angles on the
  // strength of this check.
  if (!check_payload(p, stream_indices(), view)) return std::nullopt;
  Binder binder(p, view, asset_id_);
  Counter coder{binder, view.facades};
  const uint64_t N = stream_indices().size();
  Tally tally;
  if (view.tracing) {
    tally.stream.assign(N, 0);
    tally.bwe.assign(N, 0);
  }
  schema::BitCounter w;
  if (!emit(w, p, N, view.header.sample_rate, coder, view.tracing ? &tally : nullptr)) return std::nullopt;
  // Taken from the coder, not from w, whose own size lacks the matrix-coded parts.
  const uint64_t total = coder.position(w);
  // Tested before the trace is touched, so a payload over the limit leaves no record behind.
  if (total > schema::kMaxStreamBits) return std::nullopt;
  if (view::TraceRecord* record = append_pdu_trace(view, "waveform_coding_pdu", asset_id_)) {
    // The braces follow the field order of StreamBitSizes: BWE bits, then audio bits, then the
    // stream index. Swapping the first two would still compile.
    for (uint64_t i = 0; i < N; ++i) trace_bit_sizes(*record, {tally.bwe[i], tally.stream[i], stream_indices()[i]});
  }
  return total;
}

bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  // Checked again because this call does not depend on an earlier sizing call. A failed check
  // leaves w untouched, whereas a failure inside emit can leave part of the payload in it.
  if (!check_payload(p, stream_indices(), view)) return false;
  Binder binder(p, view, asset_id_);
  Writer coder{binder, view.facades, w};
  return emit(w, p, stream_indices().size(), view.header.sample_rate, coder, nullptr);
}

std::optional<vimo_zu_schema_pdu_pwc_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_pwc_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  return header;
}

}  // namespace vimo::zu::encoder::pdu::generation::pwc
