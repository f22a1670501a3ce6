#pragma once
// The small published services of the MP4 library: "vzud" boxes to and from
// buffers with the read of a whole file (Serde), segment durations every
// stream can meet (Aligner), and the HDMI output layout of a Zu stream.

#include <cstdint>

#include "comp/zu/mp4/extract.h"
#include "comp/zu/synchro/vzud_box.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::mp4 {

// Least common multiple, 0 when either is 0.
uint64_t lcm(uint64_t a, uint64_t b);

class Aligner {
 public:
  // 133 for a rate that is neither a multiple of 1000 nor 44100, 88200 or
  // 176400; 134 for a block size of 0 or a period beyond 32 bits. A refused
  // stream leaves the streams added before in force.
  vimo_ReturnCode_t add_stream(uint32_t block_size, uint32_t sample_rate);
  // The nearest multiple of the period (a tie goes down), at least one
  // period; 135 before any stream.
  vimo_ReturnCode_t align(uint32_t& out, uint32_t duration_ms) const;
  uint32_t period() const { return period_; }

 private:
  uint32_t period_ = 0;
};

namespace v1 {

class Serde {
 public:
  static uint64_t vzud_box_size(const VzudBox& box);
  // 6 when the buffer is shorter than the box; nothing is written then.
  static vimo_ReturnCode_t write_vzud_box(const vimo_binary_Buffer_t& buffer, const VzudBox& box);
  // Reads the "vzud" box at the start of the buffer, only inside the size it
  // declares. The arrays of `out` live until the next successful read; a
  // failed read leaves the previous result valid.
  vimo_ReturnCode_t read_vzud_box(VzudBox& out, const vimo_binary_Buffer_const_t& buffer);
  // The codec track description of an MP4 file; valid until the next
  // successful read_file.
  vimo_ReturnCode_t read_file(vimo_zu_mp4_v1_serde_Mp4Info_t& out, const char* path);

 private:
  memory::Manager buffer_memory_;
  ExtractedMp4 file_;
};

struct HDMI {
  // Layouts within 7.1 pass unchanged; larger ones map to the carrier layout
  // that carries them. 1 (out 0) for an unsupported rate, a first bed that is
  // missing or not channel-based, or a layout without a carrier.
  static vimo_ReturnCode_t get_hdmi_output_layout(uint32_t& out, uint32_t sample_rate, uint32_t quality,
                                                  const VzudBox& box);
};

}  // namespace v1
}  // namespace vimo::zu::mp4
