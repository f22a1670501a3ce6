// The decoder's awc and lfe PDU readers and processors over any payload.
// Five leading bytes describe the element and the unit (kind, stream count,
// factor, bit depth, block size); the rest is the PDU payload. Every decode
// ends with a code, and the streams it fills hold the unit's sample count.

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
  if (size < 5) return 0;
  const uint32_t kind = data[0] % 3;  // 0 lossless awc, 1 transparent awc, 2 lfe
  const uint64_t streams = 1 + data[1] % 12;
  const uint32_t factor = kind == 2 ? (data[2] & 1 ? 160u : 1u) : 1u << (data[2] % 3);
  const uint8_t depth = (data[3] & 1) ? 24 : 16;
  const uint32_t block = 1 + ((uint32_t{data[3]} >> 1) | (uint32_t{data[4]} << 7)) % 4095;
  const uint32_t rate = data[2] & 4 ? 44100 : 48000;
  std::vector<uint8_t> payload(data + 5, data + size);
  const uint64_t used = payload.size();
  payload.resize(used + 8, 0);

  std::vector<Element> elements(1);
  if (kind == 2) {
    elements[0].description = LfeRecord{{0, streams}, factor == 160 ? std::optional<uint32_t>{} : 1u};
  } else {
    elements[0].description = AwcRecord{{0, streams}, kind == 0 ? 1u : 0u, factor};
  }
  elements[0].location = {PduLocation::kBitPosition, 0};
  StreamPool pool;
  check(pool.configure(vimo::memory::Manager::heap(), 23, rate, depth, 16) == VIMO_RC_OK, "pool");
  UnitDecoder decoder;
  const UnitInfo info{rate, depth, block};
  for (int pass = 0; pass < 2; ++pass) {
    const vimo_ReturnCode_t rc = decoder.decode(elements, {payload.data(), used, payload.size()}, info, nullptr, pool);
    if (rc != VIMO_RC_OK) continue;
    for (uint64_t k = 0; k < streams; ++k) {
      const AudioStream* s = pool.find_used(k);
      check(s != nullptr, "a decoded element left a stream unfilled");
      check(s->sample_count <= block, "a stream longer than the unit");
    }
  }
  return 0;
}
