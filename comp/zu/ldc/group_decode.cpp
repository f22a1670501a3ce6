#include "comp/zu/ldc/group_decode.h"

#include <algorithm>

namespace vimo::zu::ldc::decoder {

namespace {

bool fits32(uint64_t v, uint32_t& out) {
  if (v > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool Code::read_value(bitstream::Reader& reader, uint32_t& value) const {
  uint64_t wide = 0;
  switch (technique) {
    case kFixed:
      if (width == 0) {
        value = 0;
        return true;
      }
      return reader.read_guarded(width, value);
    case kTernary:
      return reader.read_ternary(value);
    case kRice:
      return reader.read_rice(k, wide) && fits32(wide, value);
    case kExpGolomb:
      return reader.read_exp_golomb(k, wide) && fits32(wide, value);
    default:
      return false;
  }
}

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

bool decode_runs_before_values(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group) {
  std::fill(slice.begin(), slice.end(), 0u);
  const uint64_t n = slice.size();
  uint64_t p = 0;
  while (p < n) {
    uint32_t run = 0;
    if (!group.run_code.read_value(reader, run)) return false;
    p += run;
    if (p > n) return false;
    if (p == n) return true;  // the group ends on a run
    uint32_t v = 0;
    if (!group.value_code.read_value(reader, v)) return false;
    if (v == 0xFFFFFFFFu) return false;  // v + 1 would not fit
    slice[p++] = v + 1;
  }
  return true;
}

bool decode_zero_tails(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group) {
  std::fill(slice.begin(), slice.end(), 0u);
  const uint64_t n = slice.size();
  uint64_t p = 0;
  while (p < n) {
    uint32_t v = 0;
    if (!group.value_code.read_value(reader, v)) return false;
    slice[p++] = v;
    if (p == n) return true;
    if (v == 0) {
      uint32_t run = 0;
      if (!group.run_code.read_value(reader, run)) return false;
      p += run;
      if (p > n) return false;
    }
  }
  return true;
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
