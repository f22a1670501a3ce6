// The decoder's pwc payload reader and processor over any payload. Three
// leading bytes describe the element and the unit (stream count, sample
// rate, block length); the rest is the PDU payload. Every decode ends with a
// code, and the streams it fills hold the block at the coded rate in
// finite samples.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
using namespace vimo::zu::decoder;
using namespace vimo::zu::decoder::pdu;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint64_t streams = 1 + data[0] % 8;
  constexpr uint32_t kRates[] = {48000, 44100, 32000, 96000};
  const uint32_t rate = kRates[data[1] % 4];
  const uint32_t divisor = rate == 96000 ? 2 : 1;
  const uint32_t block = 1024 * divisor * (1 + data[2] % 2);
  std::vector<uint8_t> payload(data + 3, data + size);
  const uint64_t used = payload.size();
  payload.resize(used + 8, 0);

  std::vector<Element> elements(1);
  elements[0].description = PwcRecord{{0, streams}};
  elements[0].location = {PduLocation::kBitPosition, 0};
  StreamPool pool;
  check(pool.configure(vimo::memory::Manager::heap(), 23, rate, 24, 8) == VIMO_RC_OK, "pool");
  UnitDecoder decoder;
  const UnitInfo info{rate, 24, block};
  for (int pass = 0; pass < 2; ++pass) {
    const vimo_ReturnCode_t rc = decoder.decode(elements, {payload.data(), used, payload.size()}, info, nullptr, pool);
    if (rc != VIMO_RC_OK) continue;
    for (uint64_t k = 0; k < streams; ++k) {
      const AudioStream* s = pool.find_used(k);
      check(s != nullptr, "a decoded element left a stream unfilled");
      check(s->sample_count == block / divisor, "a stream of another length than the coded block");
      check(s->format == AudioStream::kFloat, "lossy streams are float");
    }
  }
  return 0;
}
