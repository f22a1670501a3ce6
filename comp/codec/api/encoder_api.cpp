/*
 * Completes and checks the parameters of a unit encoder. validate_unit_encoder_parameters passes
 * the caller's record through default_options and hands the completed copy to check_parameters, so
 * an option left absent is judged by its default. default_options settles the quality first and
 * then takes the clustering fields from default_clustering. Nothing is kept between calls, and the
 * caller's record is not written.
 */
#include "comp/codec/api/encoder_api.h"

#include <thread>

#include "comp/codec/layouts.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3 {
namespace {

// T is deduced from both arguments, so calls with a plain literal have to name it. A present value
// stays, even when it is 0.
template <typename T>
void fill(vimo::Optional<T>& field, T value) {
  if (!field.has_value()) field = {1, value};
}

}  // namespace

// Quality Default reaches the last case and gets no algorithm, so callers resolve it to a real
// quality first. No quality sets a seed.
vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t default_clustering(
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t q) {
  vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t c{};
  c.force_origin_center = {1, 0};
  c.allow_merge = {1, 1};
  switch (q) {
    case VIMO_CODEC_ENCODER_V3_QUALITY_HIGH:
    case VIMO_CODEC_ENCODER_V3_QUALITY_BEST:
    case VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM: {
      const bool best = q == VIMO_CODEC_ENCODER_V3_QUALITY_BEST;
      const bool medium = q == VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM;
      c.centers_max = {1, best ? 350u : (medium ? 90u : 200u)};
      c.randomize_deltas = {1, 1};
      c.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_GVM};
      c.gvm_update_after_insert = {1, best ? 1 : 0};
      c.gvm_update_after_merge = {1, best ? 1 : 0};
      c.gvm_use_sorted_centers = {1, medium ? 1 : 0};
      break;
    }
    // centers_max and the gvm fields stay absent for these two qualities.
    case VIMO_CODEC_ENCODER_V3_QUALITY_LOW:
    case VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL:
      c.algo = {1, VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_QUANTIZATION};
      break;
    default:
      break;
  }
  return c;
}

vimo_codec_encoder_v3_unit_encoder_Parameters_t default_options(
    const vimo_codec_encoder_v3_unit_encoder_Parameters_t& parameters) {
  vimo_codec_encoder_v3_unit_encoder_Parameters_t p = parameters;
  if (p.quality == VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT) p.quality = VIMO_CODEC_ENCODER_V3_QUALITY_HIGH;
  // Best and Low match none of the tests below and keep 3 to 12.
  vimo_codec_encoder_v3_unit_encoder_parameter_BitLine_t line{3, 12};
  if (p.quality == VIMO_CODEC_ENCODER_V3_QUALITY_HIGH) line = {3, 11};
  if (p.quality == VIMO_CODEC_ENCODER_V3_QUALITY_MEDIUM) line = {7, 9};
  if (p.quality == VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL) line = {8, 8};
  fill(p.bit_line, line);
  fill<vimo_bool_t>(p.native_content, 1);
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; testing for at least 1 first
  // keeps the subtraction from wrapping. 8 gives 7, 256 gives 255, and 0, 1 or 257 give 0.
  fill<uint32_t>(p.nr_threads, hardware >= 1 && hardware - 1 <= 255 ? hardware - 1 : 0);
  fill<vimo_bool_t>(p.dither, 1);
  fill<uint32_t>(p.reserved_option, 0);
  fill<vimo_bool_t>(p.downmix_limiter_enabled, 0);
  const auto d = default_clustering(p.quality);
  auto& c = p.clustering;
  // Merged field by field: a caller who sets only centers_max to 64 keeps it and still gets the
  // other defaults of the quality.
  if (!c.centers_max.has_value()) c.centers_max = d.centers_max;
  if (!c.force_origin_center.has_value()) c.force_origin_center = d.force_origin_center;
  if (!c.randomize_deltas.has_value()) c.randomize_deltas = d.randomize_deltas;
  if (!c.seed.has_value()) c.seed = d.seed;
  if (!c.allow_merge.has_value()) c.allow_merge = d.allow_merge;
  if (!c.algo.has_value()) c.algo = d.algo;
  if (!c.gvm_update_after_insert.has_value()) c.gvm_update_after_insert = d.gvm_update_after_insert;
  if (!c.gvm_update_after_merge.has_value()) c.gvm_update_after_merge = d.gvm_update_after_merge;
  if (!c.gvm_use_sorted_centers.has_value()) c.gvm_use_sorted_centers = d.gvm_use_sorted_centers;
  return p;
}

vimo_ReturnCode_t check_parameters(const vimo_codec_encoder_v3_unit_encoder_Parameters_t& p) {
  if (!is_supported_block_size(p.block_size)) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  if (p.bit_line.has_value()) {
    const auto& l = p.bit_line.value;
    if (l.min < 3 || l.min > 12 || l.max < 3 || l.max > 12)
      return VIMO_FAIL(VIMO_RC_ERROR, "a bit line outside 3 to 12");
  }
  // Only whether a carrier exists matters here; the layout found is dropped.
  uint32_t carrier = 0;
  if (!carrier_layout_of(&carrier, p.original_layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  if (!is_supported_sample_rate(p.sample_rate)) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (p.clustering.centers_max.has_value() && p.clustering.centers_max.value == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "clustering with no centres");
  // The unsigned cast lets one comparison reject both ends, since -1 becomes 4294967295.
  if (p.clustering.algo.has_value() && static_cast<uint32_t>(p.clustering.algo.value) >= 4)
    return VIMO_FAIL(VIMO_RC_ERROR, "an unknown clustering algorithm");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t validate_unit_encoder_parameters(const vimo_codec_encoder_v3_unit_encoder_Parameters_t* p) {
  if (p == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return check_parameters(default_options(*p)); });
}

}  // namespace vimo::codec::v3
