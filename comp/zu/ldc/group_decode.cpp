#include "comp/zu/ldc/group_decode.h"

#include <algorithm>

namespace vimo::zu::ldc::decoder {

bool Code::decode_dense(bitstream::Reader& reader, std::span<uint32_t> slice, bool zigzag) const {
  if (technique == kRice && k <= 24 && zigzag) return reader.read_zigzag_rice_values(k, slice.data(), slice.size());
  if (!decode_dense(reader, slice)) return false;
  if (zigzag) zigzag_decode(slice);
  return true;
}

bool Code::decode_dense(bitstream::Reader& reader, std::span<uint32_t> slice) const {
  const uint64_t n = slice.size();
  if (n == 0) return true;
  if (technique == kFixed) {
    if (width == 0) {
      std::fill(slice.begin(), slice.end(), 0u);
      return true;
    }
    // One check for the whole group, before anything is read or written.
    return reader.read_fixed_values(width, slice.data(), n);
  }
  if (technique == kRice && k <= 24) return reader.read_rice_values(k, slice.data(), n);
  if (technique == kExpGolomb) return reader.read_exp_golomb_values(k, slice.data(), n);
  for (uint32_t& v : slice) {
    if (!read_value(reader, v)) return false;
  }
  return true;
}

namespace {

// The sparse layouts' loops read through a copy of the reader that the
// caller's gets back on every way out, with copies of the group's codes:
// the stores into the slice cannot reach locals, so the position and the
// codes stay in registers instead of being loaded again after every store.
template <typename Loop>
bool with_local_reader(bitstream::Reader& reader, Loop loop) {
  bitstream::Reader local = reader;
  const bool ok = loop(local);
  reader = local;
  return ok;
}

bool runs_before_values(bitstream::Reader& reader, std::span<uint32_t> slice, const Code run_code,
                        const Code value_code) {
  const uint64_t n = slice.size();
  uint64_t p = 0;
  while (p < n) {
    uint32_t run = 0;
    if (!run_code.read_value(reader, run)) return false;
    p += run;
    if (p > n) return false;
    if (p == n) return true;  // the group ends on a run
    uint32_t v = 0;
    if (!value_code.read_value(reader, v)) return false;
    if (v == 0xFFFFFFFFu) return false;  // v + 1 would not fit
    slice[p++] = v + 1;
  }
  return true;
}

bool zero_tails(bitstream::Reader& reader, std::span<uint32_t> slice, const Code run_code, const Code value_code) {
  const uint64_t n = slice.size();
  uint64_t p = 0;
  while (p < n) {
    uint32_t v = 0;
    if (!value_code.read_value(reader, v)) return false;
    slice[p++] = v;
    if (p == n) return true;
    if (v == 0) {
      uint32_t run = 0;
      if (!run_code.read_value(reader, run)) return false;
      p += run;
      if (p > n) return false;
    }
  }
  return true;
}

}  // namespace

bool decode_runs_before_values(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group) {
  std::fill(slice.begin(), slice.end(), 0u);
  return with_local_reader(
      reader, [&](bitstream::Reader& r) { return runs_before_values(r, slice, group.run_code, group.value_code); });
}

bool decode_zero_tails(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group) {
  std::fill(slice.begin(), slice.end(), 0u);
  return with_local_reader(
      reader, [&](bitstream::Reader& r) { return zero_tails(r, slice, group.run_code, group.value_code); });
}

void zigzag_decode(std::span<uint32_t> values) {
  for (uint32_t& v : values) v = bitstream::Reader::zigzag_decoded(v);
}

bool decode_group(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group, bool zigzag) {
  if (!group.sparse) return group.dense_code.decode_dense(reader, slice, zigzag);
  bool ok = true;
  if (group.layout == Group::kRunsBeforeValues) {
    ok = decode_runs_before_values(reader, slice, group);
  } else if (group.layout == Group::kZeroTails) {
    ok = decode_zero_tails(reader, slice, group);
  } else {
    std::fill(slice.begin(), slice.end(), 0u);
    return true;  // zeros, zigzag-decoded or not
  }
  if (ok && zigzag) zigzag_decode(slice);
  return ok;
}

}  // namespace vimo::zu::ldc::decoder
