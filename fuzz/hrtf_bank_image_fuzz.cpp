// HRTF bank images are files from outside: loading any bytes gives a code
// and never a crash, a loaded bank describes only storage it was given, and
// a renderer built from it renders finite-or-not samples without crashing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/configurator.h"
#include "comp/headphones/renderer.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
namespace hp = vimo::headphones;

// The bank storage is allocated once and kept for the life of the process, so each input loads
// over whatever the previous one left there. The memory must be declared before the bank, because
// the bank's initializer carves its parts out of it through an arena that exists only during that
// call.
hp::BankBuffer& buffer() {
  static std::unique_ptr<uint8_t[]> memory(new uint8_t[hp::BankBuffer::size() + 64]);
  static hp::BankBuffer b = [] {
    hp::BankBuffer fresh;
    vimo::memory::Arena arena(memory.get(), hp::BankBuffer::size() + 64);
    check(fresh.build(arena), "a load buffer builds in its own size");
    return fresh;
  }();
  return b;
}

// Every early return here is an acceptable refusal of an odd bank; only a renderer that was
// actually constructed is required to succeed. The output samples are deliberately not examined.
void render_once(const vimo_headphones_v2_PCABank_t& bank) {
  if (bank.nr_sample_rates == 0 || bank.nr_filter_orders == 0) return;
  vimo_headphones_v2_parameter_Static_t s{};
  vimo_headphones_v2_parameter_Dynamic_t d{};
  (void)vimo::headphones::v2::set_format(&s, uint32_t(bank.rates[0].sample_rate), 64);
  vimo::headphones::v2::write_personalization(s.personalization_info, bank);
  (void)vimo::headphones::v2::set_performance_preset(&s, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW);
  // Index 0 is valid because banks with no orders were turned away at the top. These three lines
  // replace what write_personalization stored, so the bank's first order and its full component
  // count are used.
  s.personalization_info.filter_order = bank.filter_orders[0];
  s.personalization_info.explicit_source_nr_components = bank.nr_components;
  s.personalization_info.implicit_source_nr_components = bank.nr_components;
  static hp::v2::Configurator configurator{};
  vimo_headphones_v2_parameter_Configuration_t c{0.3f, 0.9f, 0, -12, -14, 0.5f, 1.0f};
  if (configurator.configure(&s, &d, &c, 0x3F) != VIMO_RC_OK) return;
  // The bank must be attached before the size is asked for, since instance_size and construct have
  // to see the same settings.
  s.personalization_info.pca_bank = &bank;
  const uint32_t size = hp::v2::Renderer::instance_size(&s);
  if (size == 0) return;
  // Eight-byte words keep the block aligned for the instance, and the extra word covers the
  // division's remainder: 100 bytes give 13 words, or 104 bytes.
  std::vector<uint64_t> memory(size / 8 + 1);
  auto* r = hp::v2::Renderer::construct(memory.data(), &s);
  if (r == nullptr) return;
  (void)r->set_dynamic_parameters(&d);
  std::vector<float> samples(6 * 64, 0.0f);
  samples[0] = 1.0f;
  float* channels[6];
  // Channel 5 starts at sample 320 and goes in separately as the LFE input; the first five form
  // the main input, with a single impulse in channel 0.
  for (int i = 0; i < 6; ++i) channels[i] = samples.data() + i * 64;
  vimo_headphones_v2_Frames_t in{64, s.sample_rate, 32, 5, 0, channels};
  vimo_headphones_v2_Frames_t lfe{64, s.sample_rate, 32, 1, 0, channels + 5};
  std::vector<float> left(64), right(64);
  vimo_Frames_void_t out{};
  out.frame_size = 64;
  out.channels[0] = left.data();
  out.channels[1] = right.data();
  check(r->process(&in, &lfe, &out) == VIMO_RC_OK, "a constructed renderer renders");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& b = buffer();
  const vimo_binary_Buffer_const_t image{size, data};
  const vimo_ReturnCode_t rc = b.load(&image, "fuzzed bank");
  check(rc == VIMO_RC_OK || rc == VIMO_RC_ERROR || rc == VIMO_RC_UNEXPECTED_END_OF_FILE ||
            rc == VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE,
        "loading ends with one of its codes");
  // This holds in both directions: as the buffer is reused, a failed load must also clear the flag
  // a previous success had set.
  check((rc == VIMO_RC_OK) == (b.loaded == 1), "loaded exactly when the load succeeded");
  if (rc != VIMO_RC_OK) return 0;
  const auto& h = b.header;
  check(h.nr_components >= 1 && h.nr_components <= hp::BankLimits::components, "component count in range");
  check(h.nr_filter_orders <= hp::BankLimits::filter_orders, "order count in range");
  check(h.nr_sample_rates <= hp::BankLimits::sample_rates, "rate count in range");
  // Zero orders or rates pass the checks above, and render_once returns early for them.
  render_once(h);
  return 0;
}
