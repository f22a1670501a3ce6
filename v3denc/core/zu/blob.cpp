/*
 * Holds one access unit while it is written and turns it into framed bytes that can be joined with
 * further frames. A unit either goes through reset_bits() and frame(), which copies it behind a
 * header, or through reset_framed_bits(), payload() and frame_in_place(), which avoids that copy.
 * The form field guards the order: framing needs a raw blob, append() two framed ones.
 */
#include "v3denc/core/zu/blob.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "comp/zu/bitstream/frame_sync.h"
#include "v3denc/core/zu/frame_writer.h"

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;

vimo_ReturnCode_t Blob::frame() {
  if (form != kRaw) return VIMO_RC_ERROR;
  // Payload sizes are 32-bit numbers in the frame header.
  if (raw_bytes.size() > UINT32_MAX) return VIMO_RC_ERROR;
  const auto payload = static_cast<uint32_t>(raw_bytes.size());
  const std::size_t header = frame_header_size(kPacketTypeAccessUnit, payload);
  framed_bytes.resize(header + payload);
  // The payload goes in before the header is written, because write_frame_header() works on the
  // whole frame and can fail over its contents. The size test keeps memcpy away from the null
  // pointer an empty vector may return.
  if (payload != 0) std::memcpy(framed_bytes.data() + header, raw_bytes.data(), payload);
  VIMO_RETURN_IF_ERROR(write_frame_header(framed_bytes, kPacketTypeAccessUnit, payload));
  form = kFramed;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Blob::swap_forms() {
  if (form != kRaw) return VIMO_RC_ERROR;
  raw_bytes.swap(framed_bytes);
  form = kFramed;
  return VIMO_RC_OK;
}

void Blob::reset_bits(uint64_t n) {
  form = kRaw;
  // Rounds up to whole bytes: 13 bits take 2.
  raw_bytes.resize(static_cast<std::size_t>((n + 7) / 8));
  raw_bits = n;
}

namespace {

std::size_t access_unit_header(std::size_t payload) {
  return frame_header_size(kPacketTypeAccessUnit, static_cast<uint32_t>(payload));
}

}  // namespace

void Blob::reset_framed_bits(uint64_t n) {
  form = kRaw;
  raw_bytes.clear();
  raw_bits = n;
  const auto payload = static_cast<std::size_t>((n + 7) / 8);
  // A reused buffer keeps its old bytes here, so the writer must set the whole payload itself.
  framed_bytes.resize(access_unit_header(payload) + payload);
}

std::span<uint8_t> Blob::payload() {
  const auto size = static_cast<std::size_t>((raw_bits + 7) / 8);
  const std::size_t header = access_unit_header(size);
  // An empty span means the blob is framed or the buffer does not fit raw_bits; a unit of 0 bits
  // gives one too.
  if (form != kRaw || framed_bytes.size() != header + size) return {};
  return {framed_bytes.data() + header, size};
}

vimo_ReturnCode_t Blob::frame_in_place() {
  if (form != kRaw) return VIMO_RC_ERROR;
  const uint64_t size = (raw_bits + 7) / 8;
  // Payload sizes are 32-bit numbers in the frame header.
  if (size > UINT32_MAX) return VIMO_RC_ERROR;
  const auto payload = static_cast<uint32_t>(size);
  if (framed_bytes.size() != access_unit_header(payload) + payload) return VIMO_RC_ERROR;
  VIMO_RETURN_IF_ERROR(write_frame_header(framed_bytes, kPacketTypeAccessUnit, payload));
  form = kFramed;
  return VIMO_RC_OK;
}

std::vector<uint8_t>* Blob::bytes() {
  switch (form) {
    case kRaw:
      return &raw_bytes;
    case kFramed:
      return &framed_bytes;
  }
  return nullptr;
}

const std::vector<uint8_t>* Blob::bytes() const { return const_cast<Blob*>(this)->bytes(); }

vimo_ReturnCode_t Blob::append(const Blob& other) {
  if (form != kFramed || other.form != kFramed) return VIMO_RC_ERROR;
  // Refuse a gap before changing anything, so a refused blob stays as it was.
  if (!range.empty() && other.range.start != range.stop) return VIMO_RC_ERROR;
  // Worked out before range changes, since the comparison needs the old one. Appending 1024..2048
  // reported as 1024..1500 to a plain 0..1024 reports 0..1500. From then on the reported range
  // differs from the encoded one, and only a blob that reports an empty range can follow.
  if (output_range || other.output_range) {
    const time::Range mine = output_range.value_or(range);
    const time::Range theirs = other.output_range.value_or(other.range);
    if (mine != range && !theirs.empty()) return VIMO_RC_ERROR;
    time::Range joined = mine;
    if (mine.empty()) {
      joined = theirs;
    } else if (mine == range) {
      joined.grow_back(static_cast<uint64_t>(theirs.length()));
    }
    output_range = joined;
  }
  if (range.empty()) {
    range = other.range;
  } else {
    range.grow_back(static_cast<uint64_t>(other.range.length()));
  }
  framed_bytes.insert(framed_bytes.end(), other.framed_bytes.begin(), other.framed_bytes.end());
  return VIMO_RC_OK;
}

void Blob::swap(Blob& other) noexcept {
  std::swap(range, other.range);
  std::swap(output_range, other.output_range);
  // The form and bit count must travel with the buffers, as bytes() and payload() interpret them
  // by these.
  std::swap(form, other.form);
  raw_bytes.swap(other.raw_bytes);
  std::swap(raw_bits, other.raw_bits);
  framed_bytes.swap(other.framed_bytes);
}

}  // namespace vimo::v3denc::v1::zu
