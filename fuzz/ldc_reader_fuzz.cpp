// The codec's bit reader and LDC decoding over any bytes: every read stays
// inside the data and its zero tail, a successful decode never consumes more
// bits than the data holds, and decoding always ends.
//
// Input: byte 0 picks the vector length, byte 1 the grouping, the rest is the
// coded data.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/vector_decode.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
namespace ldc = vimo::zu::ldc::decoder;

// Groups of `group` values covering n, the last one shorter.
std::vector<uint64_t> groups_of(uint64_t n, uint64_t group) {
  std::vector<uint64_t> g;
  for (uint64_t at = 0; at < n; at += group) g.push_back(n - at < group ? n - at : group);
  if (g.empty()) g.push_back(0);
  return g;
}

bool reader_over(const std::vector<uint8_t>& buffer, size_t size, vimo::zu::bitstream::Reader& r) {
  return r.open({buffer.data(), size, buffer.size()});
}

void check_consumed(const vimo::zu::bitstream::Reader& r, size_t size) {
  check(r.bits_left >= 0, "a successful decode used more bits than the data holds");
  check(r.bit_position() <= uint64_t{size} * 8, "a successful decode ended past the data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t n = 1 + data[0] % 200;
  const uint64_t group = 1 + data[1] % 16;
  const size_t body = size - 2;
  std::vector<uint8_t> buffer(data + 2, data + size);
  buffer.resize(body + vimo::zu::bitstream::Reader::kZeroTail, 0);

  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  {
    vimo::zu::bitstream::Reader r;
    check(reader_over(buffer, body, r), "a span with its zero tail was refused");
    const std::vector<uint64_t> direct = groups_of(n, group);
    std::vector<uint64_t> differential = groups_of(n - 1, group);
    differential.insert(differential.begin(), 1);
    if (n == 1) differential = {1};
    ldc::VectorContext context(manager);
    std::vector<int32_t> values(n);
    if (ldc::decode_vector(r, context, values, (data[1] & 0x80) != 0, {direct, differential})) {
      check_consumed(r, body);
    }
  }
  {
    vimo::zu::bitstream::Reader r;
    (void)reader_over(buffer, body, r);
    const uint64_t rows = 1 + data[0] % 7;
    const uint64_t columns = 1 + data[1] % 9;
    const std::vector<uint64_t> row_groups = groups_of(rows, 1 + data[0] % 3);
    const std::vector<uint64_t> column_groups = groups_of(columns, 1 + data[1] % 4);
    std::vector<int32_t> matrix(rows * columns);
    const ldc::MatrixView view{matrix.data(), rows, columns, static_cast<int64_t>(columns), 1};
    ldc::MatrixContext context(manager);
    if (ldc::decode_matrix_signed(r, view, {0, rows, 0, columns},
                                  {row_groups, column_groups, row_groups, column_groups}, context)) {
      check_consumed(r, body);
    }
  }
  {
    // Composite codes one after another until the data runs out.
    vimo::zu::bitstream::Reader r;
    (void)reader_over(buffer, body, r);
    for (uint32_t step = 0; r.bits_left > 0; ++step) {
      uint64_t v = 0;
      vimo_IntegralGain_t gain{};
      bool ok = false;
      switch (step % 5) {
        case 0:
          ok = r.read_rice(step % 40, v);
          break;
        case 1:
          ok = r.read_exp_golomb(step % 20, v);
          break;
        case 2:
          ok = r.read_group_number(step % 2 ? 3 : 7, v);
          break;
        case 3:
          ok = r.read_gain(8, gain);
          break;
        default:
          ok = r.read_guarded(1 + step % 64, v);
      }
      check(r.bits_left >= 0, "a guarded read used more bits than the data holds");
      if (!ok && !r.skip_guarded(1)) break;
    }
  }
  return 0;
}
