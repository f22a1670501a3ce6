#pragma once
// The stream encoder: a continuous stream of original-layout PCM, delivered
// in blocks of a fixed size, becomes a continuous stream of carrier PCM with
// the codec data embedded, `latency` samples later. The stream is cut into
// units on a fixed grid; complete units are encoded by one background worker
// thread while the caller goes on. The caller never waits: a unit that is
// not encoded when its output is due comes out silent, and `encode` says so
// with a code.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "comp/codec/api/encoder_api.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::codec::v3::unit::encoder {
class Encoder;
}

namespace vimo::codec::v3::stream {

using StreamEncoderParameters = vimo_codec_encoder_v3_stream_encoder_Parameters_t;

// The smallest usable latency for blocks of a and units of b samples:
// r - g + a + b with g = gcd(a, b) and r = (start_position - unit_origin)
// mod g. 411 when a size is 0.
vimo_ReturnCode_t smallest_latency(uint32_t* out, uint32_t block_size, uint32_t unit_block_size,
                                   uint64_t start_position, uint64_t unit_origin);

// 396, 398, 409, 404, 411, 412, 407 or 408 (the first refusal), else 0.
vimo_ReturnCode_t check_parameters(const StreamEncoderParameters& parameters);

// One unit of the stream, shared by the caller and the worker. The caller
// writes `input` while `state` is kFilling and reads `output` only after
// deciding `encoded` under the mutex; the worker writes `output` only while
// encoding.
struct UnitBlock {
  enum State : int32_t { kFilling = 0, kQueued = 1, kEncoding = 2, kEncoded = 3, kFailed = 4 };

  int64_t begin = 0;
  int64_t length = 0;
  std::vector<int32_t> input[VIMO_CHANNEL_ID_COUNT];
  std::vector<int32_t> output[VIMO_CHANNEL_ID_COUNT];
  bool encoded = false;
  bool read_started = false;
  std::mutex mutex;
  int32_t state = kFilling;
};

class StreamEncoder {
 public:
  // Check ok() after construction: refused parameters leave no encoder.
  explicit StreamEncoder(const StreamEncoderParameters& parameters);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  bool ok() const { return ok_; }
  uint32_t carrier_layout() const { return carrier_layout_; }

  // One block out, one block in. 410 for frames of the wrong size or
  // without a channel of their layout (when only the input is wrong, the
  // output of this call has been produced). Otherwise the stream advances;
  // a unit whose output started in this call but was not encoded in time
  // makes the result 412, one whose encoding failed 410, and either counts
  // in silent_units().
  vimo_ReturnCode_t encode(vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix);
  // Waits until the queue is empty and the worker idle.
  void drain();
  // Units that came out silent though they were queued for encoding.
  uint64_t silent_units() const { return silent_units_; }

 private:
  std::shared_ptr<UnitBlock> unit_at(int64_t position);
  void worker_loop();

  StreamEncoderParameters parameters_{};
  bool ok_ = false;
  uint32_t carrier_layout_ = 0;
  std::map<int64_t, std::shared_ptr<UnitBlock>> units_;
  int64_t input_position_ = 0;
  int64_t output_position_ = 0;
  uint64_t silent_units_ = 0;

  std::deque<std::shared_ptr<UnitBlock>> queue_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  bool closed_ = false;

  std::unique_ptr<unit::encoder::Encoder> unit_encoder_;
  std::mutex worker_mutex_;
  std::condition_variable worker_changed_;
  bool busy_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace vimo::codec::v3::stream
