#include "comp/zu/decoder/render/ambisonics_decoder.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace ambisonics {

namespace {

using Matrix4 = std::array<std::array<double, 4>, 4>;

// Speaker directions by channel id (azimuth, left positive, and elevation,
// in degrees) for the layouts whose coefficients are designed here.
struct Direction {
  double azimuth;
  double elevation;
};
constexpr std::array<Direction, 24> kDirections = {{
    {30, 0},   {-30, 0},   {0, 0},    {0, 0},   // L R C (LFE unused)
    {110, 0},  {-110, 0},  {180, 0},            // Ls Rs Cs
    {150, 0},  {-150, 0},                       // Lb Rb
    {30, 45},  {-30, 45},  {0, 45},   {0, 90},  // HL HR HC T
    {110, 45}, {-110, 45}, {180, 45},           // HLs HRs HCs
    {150, 45}, {-150, 45},                      // HLb HRb
    {15, 0},   {-15, 0},   {0, 0},              // LC RC (LFE2 unused)
    {30, -45}, {-30, -45}, {0, -45},            // BL BR BC
}};

// Eigen-decomposition of a symmetric 4x4 matrix by cyclic Jacobi rotations:
// a becomes diagonal (the eigenvalues), v holds the eigenvectors as columns.
void jacobi(Matrix4& a, Matrix4& v) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-30) return;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        if (std::fabs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p];
          const double vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
}

// An energy-preserving first-order decoder for the speakers of `mask`: with
// E the speakers' encoding rows (1, y, z, x) of their unit directions, the
// decoder is D = E (E^T E)^(-1/2), so D^T D is the identity and a sound field
// a reaches the speakers with the energy |a|^2 whatever its direction. For a
// left/right mirror-symmetric layout, mirror speakers share W, Z and X and
// have opposite Y, and speakers on the median plane get Y = 0.
Layout design(uint32_t mask) {
  Layout layout;
  layout.mask = mask;
  std::array<std::array<double, 4>, kMaxSpeakers> e{};
  uint32_t n = 0;
  for (uint32_t id = 0; id < kDirections.size(); ++id) {
    if (((mask >> id) & 1U) == 0) continue;
    const double az = kDirections[id].azimuth * std::numbers::pi / 180.0;
    const double el = kDirections[id].elevation * std::numbers::pi / 180.0;
    // Exact zeros on the median plane and in the horizontal plane.
    const double sin_az = kDirections[id].azimuth == 0 || kDirections[id].azimuth == 180 ? 0.0 : std::sin(az);
    const double sin_el = kDirections[id].elevation == 0 ? 0.0 : std::sin(el);
    e[n] = {1.0, sin_az * std::cos(el), sin_el, std::cos(az) * std::cos(el)};
    ++n;
  }
  layout.speaker_count = n;
  Matrix4 m{};
  for (uint32_t i = 0; i < n; ++i)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] += e[i][r] * e[i][c];
  Matrix4 v{};
  jacobi(m, v);
  Matrix4 root{};  // (E^T E)^(-1/2)
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) root[r][c] += v[r][k] * v[c][k] / std::sqrt(m[k][k]);
  for (uint32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += e[i][k] * root[k][c];
      layout.rows[i][c] = static_cast<float>(sum);
    }
  }
  return layout;
}

Layout fixed(uint32_t mask, std::initializer_list<std::array<float, 4>> rows) {
  Layout layout;
  layout.mask = mask;
  for (const auto& r : rows) layout.rows[layout.speaker_count++] = r;
  return layout;
}

std::array<Layout, kLayoutCount> build_layouts() {
  constexpr float c = 0.5553604F;
  constexpr float k = 0.31901595F;
  return {
      design(0xEFFFF7),
      design(0x7FB7),
      design(0x67B7),
      design(0x7E37),
      design(0x7637),
      design(0x6637),
      design(0x6633),
      fixed(0x3606600, {{c, k, k, k},
                        {c, -k, k, k},
                        {c, k, k, -k},
                        {c, -k, k, -k},
                        {c, k, -k, k},
                        {c, -k, -k, k},
                        {c, k, -k, -k},
                        {c, -k, -k, -k}}),
      fixed(0x1B7, {{0.65423745F, 0.31002003F, 0, 0.4248502F},
                    {0.65423745F, -0.31002003F, 0, 0.4248502F},
                    {0.65033585F, 0, 0, 0.4920689F},
                    {0.6894182F, 0.5826471F, 0, -0.18125904F},
                    {0.6894182F, -0.5826471F, 0, -0.18125904F},
                    {0.7046783F, 0.31002003F, 0, -0.4441667F},
                    {0.7046783F, -0.31002003F, 0, -0.4441667F}}),
      fixed(0x37, {{0.52527493F, 0.31784892F, 0, 0.43905377F},
                   {0.52527493F, -0.31784892F, 0, 0.43905377F},
                   {0.47262698F, 0, 0, 0.52713734F},
                   {1, 0.59736055F, 0, -0.3551936F},
                   {1, -0.59736055F, 0, -0.3551936F}}),
      fixed(0x33, {{0.6369585F, 0.31991684F, 0, 0.5744305F},
                   {0.6369585F, -0.31991684F, 0, 0.5744305F},
                   {1, 0.601247F, 0, -0.36588842F},
                   {1, -0.601247F, 0, -0.36588842F}}),
      fixed(0x3, {{0.96565235F, 1, 0, 0.8320503F}, {0.96565235F, -1, 0, 0.8320503F}}),
      fixed(0x4, {{1, 0, 0, 0}}),
  };
}

}  // namespace

const std::array<Layout, kLayoutCount>& layouts() {
  static const std::array<Layout, kLayoutCount> table = build_layouts();
  return table;
}

std::optional<uint32_t> choose_layout(uint32_t target) {
  const auto& all = layouts();
  for (uint32_t i = 0; i < kLayoutCount; ++i)
    if ((all[i].mask & ~target) == 0) return i;
  return std::nullopt;
}

vimo_ReturnCode_t Core::configure(uint32_t channel_order, uint32_t target_mask) {
  if (target_mask == 0 || channel_order > 1)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics target mask empty or channel order beyond 1");
  const std::optional<uint32_t> entry = choose_layout(target_mask);
  if (!entry.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no ambisonics decoding layout for the target mask");
  const Layout& layout = layouts()[*entry];
  channel_order_ = channel_order;
  layout_mask_ = layout.mask;
  target_mask_ = target_mask;
  speaker_count_ = layout.speaker_count;
  gains_ = {};
  uint32_t i = 0;
  for (uint32_t id = 0; id < 31; ++id)
    if ((layout.mask >> id) & 1U) speakers_[i++] = id;
  for (uint32_t s = 0; s < speaker_count_; ++s) {
    const auto& r = layout.rows[s];  // W Y Z X
    if (channel_order == 0) {
      // FuMa carries W 3 dB lower than the convention of the rows.
      gains_[s] = {r[0] * 1.4142135F, r[3], r[1], r[2]};
    } else {
      gains_[s] = r;
    }
  }
  slot_channels_ = channel_order == 0 ? std::array<uint32_t, 4>{0, 1, 2, 3} : std::array<uint32_t, 4>{0, 2, 3, 1};
  return VIMO_RC_OK;
}

bool Core::run(const std::array<float*, 31>& output, const std::array<const float*, 4>& input, uint64_t n) const {
  if (n == 0) return false;
  for (const float* in : input)
    if (in == nullptr) return false;
  for (uint32_t s = 0; s < speaker_count_; ++s)
    if (output[speakers_[s]] == nullptr) return false;
  for (uint32_t s = 0; s < speaker_count_; ++s) {
    float* out = output[speakers_[s]];
    const auto& g = gains_[s];
    for (uint32_t j = 0; j < 4; ++j) {
      const float* in = input[j];
      for (uint64_t k = 0; k < n; ++k) out[k] += g[j] * in[k];
    }
  }
  return true;
}

}  // namespace ambisonics

vimo_ReturnCode_t AmbisonicsDecoder::initialize() {
  const auto& d = description_;
  if (!d.input_bed.has_value() && !d.output_bed.has_value())
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics decoder without an input or output bed");
  if (d.input_bed.has_value() && d.output_bed.has_value() && *d.input_bed == *d.output_bed)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics decoder with one bed for input and output");
  return core_.configure(d.channel_order, d.layout);
}

vimo_ReturnCode_t AmbisonicsDecoder::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* in = slots.at(description_.input_bed);
  BedSlot* out = slots.at(description_.output_bed);
  if (in == nullptr || !in->in_use || out == nullptr || in == out || slots.segment_length() == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics input or output bed slot missing, unused or shared, or empty segment");
  std::array<const float*, 4> input{};
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t id = core_.slot_channels()[j];
    // An unwritten channel holds stale samples: it is as good as missing.
    if (((in->channel_mask & ~in->unwritten) >> id & 1U) == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics input channel missing or unwritten");
    input[j] = in->channel(id).data();
  }
  // New channels of the output start silent; the decode adds to the others.
  BedWriter writer(slots, *out);
  writer.open(description_.layout);
  writer.finish();
  return core_.run(writer.view().channels, input, slots.segment_length())
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "ambisonics decoding of the segment refused");
}

vimo_ReturnCode_t AmbisonicsDecoder::describe(BedTimings& beds, const TimingTable&) const {
  // Every output channel mixes all four inputs: it reports their folded
  // timing.
  const TimingTable* in = bed_timing(beds, description_.input_bed);
  if (in == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics input bed timing missing");
  if (description_.layout == 0) return VIMO_RC_OK;
  const Ratio folded = merge_mask(*in, 15);
  TimingTable* out = bed_timing(beds, description_.output_bed);
  if (folded.valid == 0 || out == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics input timing not folded or output bed timing missing");
  for (uint32_t c = 0; c < 31; ++c) {
    if (((description_.layout >> c) & 1U) == 0) continue;
    if (c >= out->records.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics output channel beyond the bed timing's records");
    out->records[c] = folded;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::render::operation
