/*
 * Runs audio blocks through cascaded IIR sections, warped or plain, and through a ring buffer
 * delay. Coefficients are flattened into one float list by pack_sections and read back in the same
 * order by build and configure. In process the first stage reads the input and later stages work
 * in place on the output. States and ring positions stay in the objects between blocks. A filter
 * that was not built or configured has order 0 and does nothing.
 */
#include "comp/headphones/cascade.h"

#include <algorithm>

#include "comp/headphones/kernels.h"

namespace vimo::headphones {
namespace {

// The coefficients of an order-n filter without the a0 terms: b0 b1 a1 of
// the first-order section of an odd order, then b0 b1 b2 a1 a2 per section.
void pack_sections(const PCASection* s, uint8_t n, std::vector<float>& out) {
  // Order 5 gives 3 + 2 * 5 = 13 floats. Order 0 reads nothing, so s may then be null.
  if ((n & 1) != 0) {
    out.insert(out.end(), {s->b0, s->b1, s->a1});
    ++s;
  }
  for (uint32_t i = 0; i < uint32_t(n / 2); ++i, ++s) out.insert(out.end(), {s->b0, s->b1, s->b2, s->a1, s->a2});
}

}  // namespace

void WarpedIirCascade::build(const PCAFilter& entry, std::vector<float>& scratch) {
  order = entry.order;
  warp = entry.warping;
  section_count = uint8_t(order / 2);
  scratch.clear();
  // Zeroing the order before packing keeps pack_sections from following the null pointer.
  if (entry.sections == nullptr) {
    order = 0;
    section_count = 0;
  }
  pack_sections(entry.sections, order, scratch);
  const float* k = scratch.data();
  first_ = {};
  if ((order & 1) != 0) {
    // Three packed values go in, and the five values of First::k come out of the same array.
    float p[5] = {k[0], k[1], k[2], 0.0f, 0.0f};
    prepare_component_section(p, warp, 1);
    std::copy(p, p + 5, first_.k);
    k += 3;
  }
  sections_.assign(section_count, Section{});
  for (auto& s : sections_) {
    float p[7] = {k[0], k[1], k[2], k[3], k[4], 0.0f, 0.0f};
    prepare_component_section(p, warp, 2);
    std::copy(p, p + 7, s.k);
    k += 5;
  }
}

void WarpedIirCascade::process(const float* in, float* out, uint32_t n) {
  const float l = warp;
  bool written = false;
  if ((order & 1) != 0) {
    float u0 = first_.s[0], u1 = first_.s[1];
    const float* k = first_.k;
    for (uint32_t i = 0; i < n; ++i) {
      // v needs only the input and stored states, although w below already contains the current v;
      // the prepared coefficients spare a per-sample solve.
      const float v = (in[i] - k[3] * u0 - k[4] * u1) * k[2];
      // A first-order all-pass stands where a plain filter has a unit delay: with l = 0, w is just
      // the previous v.
      const float w = u0 + l * (u1 - v);
      out[i] = k[0] * v + k[1] * w;
      u0 = v, u1 = w;
    }
    first_.s[0] = u0, first_.s[1] = u1;
    written = true;
  }
  for (auto& s : sections_) {
    // Only the first active stage reads in; later ones filter what is already in out.
    const float* x = written ? out : in;
    float u0 = s.s[0], u1 = s.s[1], u2 = s.s[2];
    const float* k = s.k;
    for (uint32_t i = 0; i < n; ++i) {
      const float v = (x[i] - k[4] * u0 - k[5] * u1 - k[6] * u2) * k[3];
      const float w1 = u0 + l * (u1 - v);
      const float w2 = u1 + l * (u2 - w1);
      out[i] = k[0] * v + k[1] * w1 + k[2] * w2;
      u0 = v, u1 = w1, u2 = w2;
    }
    s.s[0] = u0, s.s[1] = u1, s.s[2] = u2;
    written = true;
  }
}

void SosFilter::configure(uint8_t filter_order, const float* k) {
  order = filter_order;
  section_count = uint8_t((order >> 1) & 0x7F);
  sections_.assign(section_count, Section{});
  if ((order & 1) != 0) {
    first_[0] = k[0], first_[1] = k[1], first_[2] = k[2];
    k += 3;
  } else {
    // The -1 is just a marker; process decides by the order bit.
    first_[0] = first_[1] = first_[2] = -1.0f;
  }
  first_state_[0] = first_state_[1] = 0.0f;
  for (auto& s : sections_) {
    s.c = {k[0], k[1], k[2], k[3], k[4]};
    k += 5;
  }
}

void SosFilter::configure_from_bank(const PCAFilter& entry, std::vector<float>& scratch) {
  scratch.clear();
  const uint8_t n = entry.sections == nullptr ? 0 : entry.order;
  pack_sections(entry.sections, n, scratch);
  configure(n, scratch.data());
}

void SosFilter::process(const float* in, float* out, uint32_t n) {
  const float* x = in;
  if ((order & 1) != 0) {
    float x1 = first_state_[0], y1 = first_state_[1];
    for (uint32_t i = 0; i < n; ++i) {
      const float v = in[i];
      const float y = first_[0] * v + first_[1] * x1 - first_[2] * y1;
      x1 = v, y1 = y;
      out[i] = y;
    }
    first_state_[0] = x1, first_state_[1] = y1;
    x = out;
  }
  for (auto& s : sections_) {
    dsp::biquad_df1_block(x, out, n, s.c, s.state);
    x = out;
  }
}

// k starts at the second-order sections, unlike in configure; a first-order section keeps its
// coefficients.
void SosFilter::set_coefficients(const float* k) {
  for (auto& s : sections_) {
    s.c = {k[0], k[1], k[2], k[3], k[4]};
    k += 5;
  }
}

void SosFilter::release() {
  sections_.clear();
  // clear alone keeps the capacity, so the memory is given back by a separate request.
  sections_.shrink_to_fit();
  section_count = 0;
}

void DelayLine::set_length(uint32_t n) {
  length_ = n;
  // One slot more than the delay, so a full line does not end with read_ equal to write_.
  storage_.assign(size_t(n) + 1, 0.0f);
  read_ = 0;
  write_ = n;
}

void DelayLine::read(float* out, uint32_t n) {
  const uint32_t size = uint32_t(storage_.size());
  while (n > 0 && size > 0) {
    const uint32_t run = std::min(n, size - read_);
    std::copy_n(storage_.data() + read_, run, out);
    out += run, n -= run;
    read_ = (read_ + run) % size;
  }
}

void DelayLine::write(const float* in, uint32_t n) {
  const uint32_t size = uint32_t(storage_.size());
  while (n > 0 && size > 0) {
    const uint32_t run = std::min(n, size - write_);
    std::copy_n(in, run, storage_.data() + write_);
    in += run, n -= run;
    write_ = (write_ + run) % size;
  }
}

void DelayLine::process(const float* in, float* out, uint32_t n) {
  const uint32_t m = std::min(length_, n);
  if (storage_.empty()) {
    std::copy_n(in, n, out);
    return;
  }
  // Reading comes first because the ring has one spare slot and an early write would overwrite
  // pending samples. With length 3 and n = 5, three pending samples fill out[0..2], in[2..4] is
  // stored and in[0..1] goes to out[3..4].
  read(out, m);
  write(in + (n - m), m);
  std::copy_backward(in, in + (n - m), out + n);
}

void DelayLine::resize(uint32_t n) {
  if (n == length_ && !storage_.empty()) return;
  std::vector<float> fresh(size_t(n) + 1, 0.0f);
  // read still needs the old ring, so this precedes the swap. Shrinking 4 to 2 keeps the two
  // oldest samples.
  if (!storage_.empty()) read(fresh.data(), std::min(length_, n));
  storage_.swap(fresh);
  length_ = n;
  read_ = 0;
  write_ = n;
}

}  // namespace vimo::headphones
