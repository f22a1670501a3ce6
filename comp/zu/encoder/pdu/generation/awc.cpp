/*
 * Lays out the waveform coding payload as bits. check_shape validates the payload and derives the
 * numbers the layout depends on, then emit walks the fields once for whichever sink it is given: a
 * counter to size the payload, a writer to produce it, or a chunk sink when the residuals are
 * already coded. The residuals go through a callback, so the field order is written down in a
 * single place. Measuring and writing share the facades in the view, found again by the same keys,
 * and must load them with the same techniques and groups.
 */
#include "comp/zu/encoder/pdu/generation/awc.h"

#include <bit>
#include <string>

#include "comp/zu/scale_factor_levels.h"
#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/pdu_widths.h"

namespace vimo::zu::encoder::pdu::generation::awc {

namespace {

namespace scale = ::vimo::zu::awc;
using ErrorsFacade = ldc::vector::encoder::Facade<1, int>;

// Bits that code the values 0 to x - 1.
uint32_t width(uint64_t x) { return x <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(x - 1)); }

constexpr uint32_t kCoefficientBits = static_cast<uint32_t>(schema::awc_lpc_coefficient_bits);
constexpr uint32_t kScaleFactorBits = static_cast<uint32_t>(schema::awc_scale_factor_bits);

// The numbers of the layout that the configuration and the payload give,
// after every check the residual coding does not make.
struct Shape {
  uint32_t V = 0;  // configuration bit depth
  // F is the resample factor, o the offset below it, N the number of streams, n the number of
  // subblocks and K the predictor order.
  uint64_t F = 1, o = 0, N = 0, n = 0, K = 0;
  uint64_t L = 0;  // samples per stream in the block
  uint64_t G = 0;  // default residual group length: 20 ms after decimation
  ldc::BitWidths pairs;
  // Set for a transparent payload of order 1, or when a stream with residuals departs from the
  // default precision.
  bool precision_flags = false;  // the extended transparent form
};

// A stream that names no precision takes the default for the configuration's bit depth.
uint32_t precision_of(const SubblockStream& ss, uint32_t V) {
  return ss.precision.value_or(scale::default_precision(V));
}

// `coded`: the residuals come coded, their values are not in the payload.
bool check_shape(const Payload& p, std::span<const uint64_t> streams, const Frame& frame, bool coded, Shape& s) {
  s.V = frame.bit_depth;
  s.F = p.resample_factor;
  s.o = p.resample_offset;
  s.N = p.streams.size();
  s.n = p.subblocks.size();
  s.K = p.lpc_order;
  // The payload must list the same streams in the same order as the caller, because emit writes no
  // stream numbers.
  if (s.N != streams.size()) return false;
  for (uint64_t i = 0; i < s.N; ++i)
    if (p.streams[i].audio_stream_idx != streams[i]) return false;
  if (s.F == 0 || s.o >= s.F) return false;
  // Mode 0 gives every stream the configuration's depth, mode 1 one common depth, and mode 2 a
  // depth of its own to each stream. A transparent payload allows mode 0 only.
  if (p.is_lossless ? p.bit_depth_mode > 2 : p.bit_depth_mode != 0) return false;
  if (p.bit_depth_mode == 1 && (p.bit_depth_value == 0 || p.bit_depth_value > s.V)) return false;
  for (const StreamPart& stream : p.streams) {
    if (stream.bit_depth == 0 || stream.bit_depth > s.V) return false;
    if (p.bit_depth_mode == 0 && stream.bit_depth != s.V) return false;
    if (p.bit_depth_mode == 1 && stream.bit_depth != p.bit_depth_value) return false;
    if (stream.subblocks.size() != s.n) return false;
  }
  // K - 1 is written in four bits, which limits the order to 1 to 16.
  if (s.K == 0 || s.K > 16) return false;
  if (s.n == 0) return false;
  s.L = frame.samples;
  // The last subblock's size is implied: the sizes must add up to L.
  uint64_t total = 0;
  for (const Subblock& sub : p.subblocks) {
    if (sub.sample_count == 0) return false;
    total += sub.sample_count;
  }
  if (total != s.L) return false;
  s.G = frame.group_length;
  // An order of 1 needs the extended form: its short code would be the
  // escape.
  s.precision_flags = !p.is_lossless && s.K == 1;
  for (const StreamPart& stream : p.streams) {
    for (uint64_t j = 0; j < s.n; ++j) {
      const SubblockStream& ss = stream.subblocks[j];
      if (ss.has_prediction_coefficients) {
        if (ss.coefficients.size() != s.K) return false;
        for (uint32_t code : ss.coefficients)
          if (code >> kCoefficientBits) return false;
      }
      if (ss.has_prediction_errors) {
        // With coded residuals the error list is not looked at, so neither its length nor the
        // group length matters.
        if (!coded && (ss.errors.size() != p.subblocks[j].sample_count || s.G == 0)) return false;
        if (!p.is_lossless) {
          if (ss.scale_factor >> kScaleFactorBits) return false;
          if (precision_of(ss, s.V) != scale::default_precision(s.V)) s.precision_flags = true;
        }
      }
    }
  }
  // This needs a second pass: a later stream can turn the flag on after earlier ones have been
  // checked.
  if (s.precision_flags) {
    // Each precision code takes one bit.
    for (const StreamPart& stream : p.streams)
      for (const SubblockStream& ss : stream.subblocks)
        if (ss.has_prediction_errors && precision_of(ss, s.V) > 1) return false;
  }
  s.pairs = ldc::BitWidths::of(s.N);
  return true;
}

// Every field of the layout; `residuals(i, j)` adds or writes the coded
// residuals of stream i in subblock j.
template <typename Sink, typename Residuals>
bool emit(Sink& w, const Payload& p, const Shape& s, Residuals&& residuals) {
  // A factor of 1 leaves offset 0 as the only choice and costs no bits; a factor of 3 takes two.
  if (!w.write_uint(s.o, width(s.F))) return false;
  if (p.is_lossless && !schema::write_three_value(w, p.bit_depth_mode)) return false;
  // Depths run from 1 to V, so one less is stored: for V = 24 the values 0 to 23 fit in five bits.
  if (p.bit_depth_mode == 1 && !w.write_uint(p.bit_depth_value - 1, width(s.V))) return false;
  // Four zero bits are what K - 1 would give for order 1. In a transparent payload they announce
  // the extended form, and the real K - 1 follows.
  if (s.precision_flags && !w.write_uint(0, 4)) return false;
  if (!w.write_uint(s.K - 1, 4) || !w.write_varint(s.n - 1, 2)) return false;
  // The last size is left out because check_shape made the sizes add up to L. With L = 960 each of
  // the others takes ten bits.
  for (uint64_t j = 0; j + 1 < s.n; ++j)
    if (!w.write_uint(p.subblocks[j].sample_count - 1, width(s.L))) return false;
  if (s.N >= 2) {
    for (const Subblock& sub : p.subblocks)
      if (!write_pca(s.pairs, w, sub.pca, p.is_lossless)) return false;
  }
  if (p.bit_depth_mode == 2) {
    for (const StreamPart& stream : p.streams)
      if (!w.write_uint(stream.bit_depth - 1, width(s.V))) return false;
  }
  // Subblocks form the outer loop, so the streams of one subblock lie together in the bits.
  for (uint64_t j = 0; j < s.n; ++j) {
    for (uint64_t i = 0; i < s.N; ++i) {
      const SubblockStream& ss = p.streams[i].subblocks[j];
      if (!w.write_bit(ss.has_prediction_coefficients)) return false;
      if (ss.has_prediction_coefficients) {
        for (uint32_t code : ss.coefficients)
          if (!w.write_uint(code, kCoefficientBits)) return false;
      }
      if (!w.write_bit(ss.has_prediction_errors)) return false;
      if (ss.has_prediction_errors) {
        if (!residuals(i, j)) return false;
        // Precision and scale factor come after the residuals they belong to, and a stream without
        // residuals writes neither.
        if (s.precision_flags && !w.write_uint(precision_of(ss, s.V), 1)) return false;
        if (!p.is_lossless && !w.write_uint(ss.scale_factor, kScaleFactorBits)) return false;
      }
    }
  }
  return true;
}

// Techniques and default groups of one residual list.
ldc::Techniques residual_techniques(const view::View& view) {
  ldc::Techniques t = ldc::Techniques::all(0);
  if (view.performance_type == view::PerformanceType::just_in_time ||
      view.performance_type == view::PerformanceType::maximum_speed) {
    // The two fastest settings clear these flags. Both passes call this function, so they load the
    // facades with equal techniques.
    for (int flag : {4, 5, 6, 7, 27}) t.flags[flag] = 0;
  }
  return t;
}

// m is the number of residuals and j the subblock. Subblock 0 hands over K where later ones hand
// over G, so its groups can differ at the same length.
bool residual_groups(ldc::group_sizes::List& out, const Shape& s, uint64_t m, uint64_t j) {
  return ldc::group_sizes::assign_even(out, m, j == 0 ? s.K : s.G, s.G);
}

// Borrows the list's storage: refilling the list changes or invalidates the span.
std::span<const uint64_t> span_of(const ldc::group_sizes::List& list) { return {list.data(), list.size()}; }

}  // namespace

Frame Frame::of(const vimo_zu_schema_ConfigHeader_t& header, uint64_t factor, uint64_t offset) {
  Frame f;
  f.bit_depth = header.bit_depth;
  // Avoids dividing by zero; check_shape later refuses a payload whose factor is 0.
  if (factor == 0) return f;
  const uint64_t B = header.block_size;
  // Counts the samples at offset, offset + factor and so on below B, rounding up: B = 10, factor 3
  // and offset 1 keep 1, 4 and 7, and (9 + 2) / 3 = 3. An offset at or past the end keeps none.
  f.samples = B > offset ? (B - offset + factor - 1) / factor : 0;
  // A fiftieth of a second at the reduced rate: 48000 / 2 / 50 = 480 samples.
  f.group_length = header.sample_rate / factor / 50;
  return f;
}

bool write_coded_payload(binary::BitWriter& out, const Payload& p, std::span<const uint64_t> streams,
                         const Frame& frame, const AppendCoded& coded) {
  Shape s;
  if (!check_shape(p, streams, frame, true, s)) return false;
  schema::ChunkSink sink(out);
  // The callback appends to the same writer the sink wraps, at the point where emit reaches each
  // residual list.
  return emit(sink, p, s, [&](uint64_t i, uint64_t j) { return coded(out, i, j); });
}

// Writes a presence bit, the pair count less one, and then the pairs. The widths must describe at
// least one stream, since the limit is N - 1; emit calls this from two streams up.
template <typename Sink>
bool write_pca(const ldc::BitWidths& widths, Sink& writer, std::span<const PcaPair> pca, bool is_lossless) {
  if (!writer.write_bit(!pca.empty())) return false;
  if (pca.empty()) return true;
  const uint64_t N = widths.streams;
  if (pca.size() > N - 1 || widths.count_bits > 64 || widths.position_bits > 64) return false;
  if (!writer.write_uint(pca.size() - 1, widths.count_bits)) return false;
  // Pairs go out last to first. Testing before the decrement lets the unsigned index stop after 0
  // without wrapping.
  for (uint64_t k = pca.size(); k-- > 0;) {
    const PcaPair& pair = pca[k];
    if (pair.a >= N || pair.b >= N || pair.a == pair.b) return false;
    if (!writer.write_uint(pair.a, widths.position_bits) || !writer.write_uint(pair.b, widths.position_bits))
      return false;
    if (is_lossless) {
      if (!writer.write_uint(pair.angle, static_cast<uint32_t>(schema::awc_pca_angle_bits_lossless))) return false;
    } else {
      uint64_t code = 0;
      // Transparent angles go through a code of their own, and one that has no code fails the
      // whole write.
      if (!schema::transparent_angle_code(pair.angle, code) ||
          !writer.write_uint(code, static_cast<uint32_t>(schema::awc_pca_angle_bits_transparent)))
        return false;
    }
  }
  return true;
}

// The template's body is in this source file, so each sink used from elsewhere needs its
// instantiation here.
template bool write_pca<schema::BitWriter>(const ldc::BitWidths&, schema::BitWriter&, std::span<const PcaPair>, bool);
template bool write_pca<schema::BitCounter>(const ldc::BitWidths&, schema::BitCounter&, std::span<const PcaPair>, bool);
template bool write_pca<schema::ChunkSink>(const ldc::BitWidths&, schema::ChunkSink&, std::span<const PcaPair>, bool);

// Null covers both a table that yields no facade for the key and a facade that refuses the
// residuals.
ErrorsFacade* load_errors_facade(ldc::FacadeTable& table, uint64_t key, std::span<const int32_t> errors,
                                 const ldc::Techniques& techniques, std::span<const uint64_t> groups) {
  ErrorsFacade* facade = table.ready_facade<ErrorsFacade>(key);
  if (facade == nullptr || !facade->load(errors, techniques, groups, false)) return nullptr;
  return facade;
}

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  Shape s;
  if (!check_shape(p, stream_indices(), Frame::of(view.header, p.resample_factor, p.resample_offset), false, s))
    return std::nullopt;
  const ldc::Techniques techniques = residual_techniques(view);
  // One list serves all streams; the callback refills it before every load.
  ldc::group_sizes::List& groups = view.group_sizes;
  // Empty unless tracing, which the callback tests before adding to it.
  std::vector<uint64_t> stream_bits(view.tracing ? s.N : 0, 0);
  uint64_t residual_bits = 0;
  auto residuals = [&](uint64_t i, uint64_t j) {
    const StreamPart& stream = p.streams[i];
    const std::vector<int32_t>& errors = stream.subblocks[j].errors;
    if (!residual_groups(groups, s, errors.size(), j)) return false;
    const uint64_t key = facade_key("errors", stream, j);
    const std::optional<uint64_t> bits = ldc::measure_facade<ErrorsFacade>(
        view.facades, key, [&](ErrorsFacade& f) { return f.load(errors, techniques, span_of(groups), false); });
    if (!bits.has_value()) return false;
    residual_bits += *bits;
    if (!stream_bits.empty()) stream_bits[i] += *bits;
    return true;
  };
  schema::BitCounter counter;
  if (!emit(counter, p, s, residuals)) return std::nullopt;
  // The callback puts nothing into the counter, so the residual bits are added separately.
  const uint64_t total = counter.bit_size() + residual_bits;
  if (total > schema::kMaxStreamBits) return std::nullopt;
  if (view::TraceRecord* record = append_pdu_trace(view, "waveform_coding_pdu", asset_id_)) {
    // Each stream's flags, coefficient codes, residuals and scale factors.
    for (uint64_t i = 0; i < s.N; ++i) {
      // Each subblock costs a stream two presence bits, hence 2 * n. Fields shared by all streams
      // are not counted here.
      uint64_t bits = stream_bits[i] + 2 * s.n;
      for (const SubblockStream& ss : p.streams[i].subblocks) {
        if (ss.has_prediction_coefficients) bits += s.K * kCoefficientBits;
        if (ss.has_prediction_errors && !p.is_lossless) bits += kScaleFactorBits;
        if (ss.has_prediction_errors && s.precision_flags) bits += 1;
      }
      record->set("bit_size_audio_stream_" + std::to_string(p.streams[i].audio_stream_idx), bits);
    }
  }
  return total;
}

// Repeats the checks and the grouping of payload_bit_size, so that both walk the same fields in
// the same order.
bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  Shape s;
  if (!check_shape(p, stream_indices(), Frame::of(view.header, p.resample_factor, p.resample_offset), false, s))
    return false;
  const ldc::Techniques techniques = residual_techniques(view);
  ldc::group_sizes::List& groups = view.group_sizes;
  auto residuals = [&](uint64_t i, uint64_t j) {
    const StreamPart& stream = p.streams[i];
    const std::vector<int32_t>& errors = stream.subblocks[j].errors;
    // The facade measuring prepared, bound again to this payload: choices
    // made for other residuals are refused by the facade.
    return residual_groups(groups, s, errors.size(), j) &&
           ldc::write_facade<ErrorsFacade>(w, view.facades, facade_key("errors", stream, j), [&](ErrorsFacade& f) {
             return f.load(errors, techniques, span_of(groups), false);
           });
  };
  return emit(w, p, s, residuals);
}

std::optional<vimo_zu_schema_pdu_awc_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_awc_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  header.is_lossless = payload().is_lossless ? 1 : 0;
  // The factor travels in the header while the payload holds only the offset, whose width depends
  // on it.
  header.resample_factor = payload().resample_factor;
  return header;
}

}  // namespace vimo::zu::encoder::pdu::generation::awc
