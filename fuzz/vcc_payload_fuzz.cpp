// The vcc payload reader over any bytes. Two leading bytes choose the
// carrier count (0 to 8 channels), the block length and the rate divisor;
// the rest is the payload. A payload that reads must write again, in no more
// bits than it took, and its size accounting must equal the bits written.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/vcc/reader.h"
#include "fuzz/fuzz_support.h"

using vimo::fuzz::check;
namespace vcc = vimo::zu::vcc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t carriers = data[0] % 9;
  constexpr uint64_t kBlocks[] = {64, 128, 256, 1000};
  const uint64_t block = kBlocks[data[1] % 4];
  const uint32_t divisor = 1u << ((data[1] >> 2) % 3);
  std::vector<uint32_t> ids(carriers);
  for (uint64_t i = 0; i < carriers; ++i) ids[i] = static_cast<uint32_t>(3 * i + (data[0] >> 4));
  std::vector<uint8_t> bytes(data + 2, data + size);
  const uint64_t used = bytes.size();
  bytes.resize(used + vimo::zu::bitstream::Reader::kZeroTail, 0);
  vimo::zu::bitstream::Reader reader;
  if (!reader.open({bytes.data(), used, bytes.size()})) return 0;
  const vcc::payload::Context context{block, ids, divisor};
  vcc::payload::Encoder payload;
  if (!vcc::read_vcc_payload(reader, payload, context)) return 0;
  const uint64_t read_bits = reader.bit_position();
  std::vector<uint8_t> order(carriers);
  for (uint64_t i = 0; i < carriers; ++i) order[i] = static_cast<uint8_t>(i);
  vimo::zu::schema::BitWriter writer;
  check(vcc::payload::write(writer, payload, order, context), "a payload that reads writes");
  // Counts may arrive with leading zero groups, which the writer drops.
  check(writer.bit_size() <= read_bits, "written no more bits than read");
  uint64_t counted = 0;
  for (const auto& e : payload.elements) check(vcc::payload::write_frames(counted, e, context), "element counts");
  check(vcc::payload::count_blocks(counted, payload.instructions), "instructions count");
  check(counted == writer.bit_size(), "counted as many bits as written");
  return 0;
}
