/*
 * Aligner folds the block length of each added stream into one period and rounds durations to it,
 * so add_stream must succeed once before align gives a result. Serde frames a VzudBox as a box and
 * parses it back, leaving the payload bytes to write_vzud_payload and read_vzud_payload. It holds
 * the memory behind its last successful reads in its members. HDMI derives an output layout from
 * the first bed alone.
 */
#include "comp/zu/mp4/serde.h"

#include <iostream>
#include <numeric>

#include "comp/codec/layouts.h"
#include "comp/zu/mp4/parser/box.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/binary.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4 {

uint64_t lcm(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  // Dividing before multiplying keeps the intermediate value no larger than the result. The zero
  // check above also keeps gcd(0, 0), which is 0, from becoming a divisor.
  return b * (a / std::gcd(a, b));
}

vimo_ReturnCode_t Aligner::add_stream(uint32_t block_size, uint32_t sample_rate) {
  // One block lasts m / u milliseconds.
  uint64_t u = 0, m = 0;
  if (sample_rate != 0 && sample_rate % 1000 == 0) {
    u = sample_rate / 1000;
    m = block_size;
  } else if (sample_rate == 44100) {
    // 44100 / 1000 equals 441 / 10, so the factor 10 moves to the block size and both sides stay
    // whole numbers. The next two rates are reduced in the same way.
    u = 441;
    m = uint64_t{10} * block_size;
  } else if (sample_rate == 88200) {
    u = 441;
    m = uint64_t{5} * block_size;
  } else if (sample_rate == 176400) {
    u = 882;
    m = uint64_t{5} * block_size;
  } else {
    return VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE;
  }
  // The smallest whole number of milliseconds that holds a whole number of blocks. 1024 samples at
  // 48000 give m = 1024 and u = 48, lcm 3072, so t = 64 ms, which is three blocks.
  uint64_t t = lcm(m, u) / u;
  if (period_ != 0) t = lcm(period_, t);
  // The 64-bit period never wraps; one beyond 32 bits cannot be held, and
  // the streams added before stay in force.
  if (t == 0 || t > UINT32_MAX) return VIMO_ZU_V1_MP4_RC_BLOCK_SIZE_TOO_SMALL;
  period_ = static_cast<uint32_t>(t);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Aligner::align(uint32_t& out, uint32_t duration_ms) const {
  const uint64_t p = period_;
  if (p == 0) return VIMO_ZU_V1_MP4_RC_NO_STREAMS_ADDED;
  const uint64_t v = duration_ms, c = v % p;
  // A duration below one period is raised to a full one, so the result is not 0. With p = 64, 96
  // has c = 32 on both sides and goes down to 64, while 97 has 33 against 31 and goes up to 128.
  uint64_t result = v < p ? p : (c <= p - c ? v - c : v - c + p);
  // The next multiple up may lie beyond 32 bits; the one below is then the
  // nearest that can be given.
  if (result > UINT32_MAX) result -= p;
  out = static_cast<uint32_t>(result);
  return VIMO_RC_OK;
}

namespace v1 {

uint64_t Serde::vzud_box_size(const VzudBox& box) { return writer::box_size(vzud_payload_size(box), true); }

vimo_ReturnCode_t Serde::write_vzud_box(const vimo_binary_Buffer_t& buffer, const VzudBox& box) {
  const uint64_t total = vzud_box_size(box);
  if (buffer.data == nullptr || buffer.size < total) return VIMO_RC_BUFFER_TOO_SMALL;
  // The span covers the box only, so bytes of a larger buffer beyond it stay untouched.
  ByteSpan span(buffer.data, total);
  // Both headers are written before the payload values are checked, so a value that does not fit
  // fails with the header bytes already in the buffer.
  if (!writer::write_box_header(span, total, fourcc("vzud")) || !writer::write_full_box_header(span, 0, 0) ||
      !write_vzud_payload(span, box)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "the vzud box does not fit its buffer");
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serde::read_vzud_box(VzudBox& out, const vimo_binary_Buffer_const_t& buffer) {
  if (buffer.data == nullptr || buffer.size < 4) return VIMO_FAIL(VIMO_RC_ERROR, "a vzud buffer shorter than 4 bytes");
  const uint8_t* d = buffer.data;
  const uint64_t size = uint64_t{d[0]} << 24 | uint64_t{d[1]} << 16 | uint64_t{d[2]} << 8 | d[3];
  // In the MP4 box format these two sizes are special forms: 0 runs to the end of the file, 1
  // announces a 64-bit size. Neither is accepted here.
  if (size == 0 || size == 1) return VIMO_FAIL(VIMO_RC_ERROR, "a vzud box size of 0 or 1");
  if (size > buffer.size) {
    std::cerr << "Error: Parsed vzud box size " << size << " is larger than buffer size: " << buffer.size << std::endl;
    return VIMO_FAIL(VIMO_RC_ERROR, "a vzud box larger than its buffer");
  }
  if (size < 8) return VIMO_FAIL(VIMO_RC_ERROR, "a vzud box smaller than a box header");
  const FourCC type{{d[4], d[5], d[6], d[7]}};
  if (!(type == fourcc("vzud"))) {
    std::cerr << "Error: Expected box type to be 'vzud' but got: '" << parser::printable(type) << "'" << std::endl;
    return VIMO_FAIL(VIMO_RC_ERROR, "the box is not a vzud box");
  }
  if (size < 12) return VIMO_FAIL(VIMO_RC_ERROR, "a vzud box smaller than a full box header");
  // Only the bytes of the declared box are read; the previous result stays
  // valid until this one is complete.
  memory::Manager memory = memory::Manager::heap();
  if (!memory) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the vzud payload");
  VzudBox box{};
  // The 12 bytes are size, type, version and flags; the last two are passed over without a check.
  ConstByteSpan span(d + 12, size - 12);
  if (!read_vzud_payload(span, box, memory)) return VIMO_FAIL(VIMO_RC_ERROR, "the vzud payload could not be read");
  // This replaces the memory behind the previous result, so it must come after the last step that
  // can fail.
  buffer_memory_ = std::move(memory);
  out = box;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serde::read_file(vimo_zu_mp4_v1_serde_Mp4Info_t& out, const char* path) {
  VIMO_RETURN_IF_ERROR(v1::read_file(path, file_));
  out = file_.info;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t HDMI::get_hdmi_output_layout(uint32_t& out, uint32_t sample_rate, uint32_t, const VzudBox& box) {
  // Cleared first so that every failing return below leaves 0.
  out = 0;
  if (!codec::v3::is_supported_sample_rate(sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "an HDMI output sample rate the codec does not support");
  const auto& beds = box.block.beds;
  if (beds.count == 0 || beds.data == nullptr || beds.data[0].config.tag != VIMO_ZU_USER_BED_CONFIG_Channels)
    return VIMO_FAIL(VIMO_RC_ERROR, "an HDMI output needs a channel bed first");
  const uint32_t layout = beds.data[0].config.channels.primary_layout;
  // 0x1BF is 447, the 7.1 mask. It lacks bit 6, so 71 and 127 go on to the carrier lookup although
  // they are smaller numbers.
  if ((layout & ~uint32_t{0x1BF}) == 0) {
    out = layout;
    return VIMO_RC_OK;
  }
  uint32_t carrier = 0;
  if (!codec::v3::carrier_layout_of(&carrier, layout))
    return VIMO_FAIL(VIMO_RC_ERROR, "no HDMI carrier for the bed's layout");
  out = carrier;
  return VIMO_RC_OK;
}

}  // namespace v1
}  // namespace vimo::zu::mp4
