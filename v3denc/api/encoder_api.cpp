/*
 * Exposes the C++ Encoder through a table of plain C functions. A caller asks for the instance
 * size, supplies the memory, constructs, initialises, alternates writes and reads, flushes, reads
 * the rest and destructs. The results of initialise, latency, write and read are kept in the
 * encoder's status; write and read refuse to start while it holds an error, whereas initialise
 * runs regardless and so replaces a failure. The caller's callbacks are reached through small
 * forwarding functions that turn C++ arguments into C ones and a C answer into a bool.
 */
#include "v3denc/encoder/encoder_api.h"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>

#include "comp/api/registry.h"
#include "v3denc/api/query.h"
#include "v3denc/api/zu_query.h"
#include "v3denc/core/audio/pcm_frames.h"
#include "v3denc/encoder/encoder.h"

namespace vimo::v3denc::v1::api {

// Neither argument is looked at, so even an empty range or a null payload passes.
bool accept_all(const void* /*payload*/, const time::Range& /*range*/) { return true; }

// Returns a reference to one function-local static, created on the first call, so assigning
// through it changes what later table queries use. It may also be emptied, which query tests for.
// The default drops into the Zu planning and leaves the figure untouched when that yields only a
// code.
QueryFunction& query_function() {
  static QueryFunction function = [](uint64_t& figure, uint32_t channel_mask, uint32_t object_count,
                                     uint32_t sample_rate, uint32_t block_size, uint32_t waveform_coding_type,
                                     int32_t quality) -> vimo_ReturnCode_t {
    const encoder::QueryResult answer = encoder::query_single_encode(channel_mask, object_count, sample_rate,
                                                                     block_size, waveform_coding_type, quality);
    if (!answer.has_value()) return answer.code;
    figure = *answer.value;
    return VIMO_RC_OK;
  };
  return function;
}

namespace {

using encoder::Encoder;

Encoder* as_encoder(void* instance) { return static_cast<Encoder*>(instance); }

vimo_v3denc_v1_parameter_SampleRange_t to_c_range(const time::Range& range) {
  return {range.start, range.stop, range.sample_rate};
}

// The encoder is aligned more strictly than the memory callers are asked
// for promises (their blocks are often arrays of 64-bit words): the size
// leaves room to place it at its alignment inside the caller's block, and
// the handle is the placed object.
constexpr size_t kInstanceSlack = alignof(Encoder) - 1;

// Without parameters the answer is 0 rather than a size. Otherwise it must equal the space that
// construct works with, since the caller allocates by this figure.
uint32_t instance_size(const void* parameters) {
  return parameters == nullptr ? 0 : static_cast<uint32_t>(sizeof(Encoder) + kInstanceSlack);
}

// Returns the handle for the other calls, which can lie some bytes past the memory passed in. Were
// the alignment 64, the slack would be 63, and a block starting 8 bytes past a 64-byte boundary
// would place the encoder 56 bytes in.
void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  size_t space = sizeof(Encoder) + kInstanceSlack;
  void* placed = memory;
  if (std::align(alignof(Encoder), sizeof(Encoder), placed, space) == nullptr) return nullptr;
  // Assigned only after the constructor has finished, so it is still null if construction did not
  // complete.
  void* encoder = nullptr;
  (void)guarded([&] {
    encoder = new (placed) Encoder(*static_cast<const vimo_v3denc_v1_parameter_Static_t*>(parameters));
    return VIMO_RC_OK;
  });
  return encoder;
}

// Ends the object's life but frees no memory: the block belongs to the caller. It needs the handle
// from construct, not the start of the block.
void destruct(void* instance) {
  if (instance != nullptr) as_encoder(instance)->~Encoder();
}

vimo_ReturnCode_t validate(const vimo_v3denc_v1_parameter_Static_t* parameters) {
  return guarded([&] { return encoder::validate_static_parameters(parameters); });
}

// Arguments are judged before the installed function is looked up, so a bad rate or coding type
// gets its own code even when no planning is installed. A null out is accepted and turns the call
// into a mere check; on failure out keeps its value.
vimo_ReturnCode_t query(uint32_t* out, uint32_t channel_mask, uint32_t object_count, uint32_t sample_rate,
                        uint32_t block_size, uint32_t waveform_coding_type, int32_t quality) {
  return guarded([&]() -> vimo_ReturnCode_t {
    VIMO_RETURN_IF_ERROR(validate_sample_rate(sample_rate));
    if (waveform_coding_type != 1 && waveform_coding_type != 2) return VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE;
    const auto& function = query_function();
    if (!function) return VIMO_RC_NOT_IMPLEMENTED;
    uint64_t figure = 0;
    VIMO_RETURN_IF_ERROR(
        function(figure, channel_mask, object_count, sample_rate, block_size, waveform_coding_type, quality));
    // A figure that does not fit the published 32 bits is refused rather
    // than reported truncated.
    if (figure > UINT32_MAX) return VIMO_RC_ERROR;
    if (out != nullptr) *out = static_cast<uint32_t>(figure);
    return VIMO_RC_OK;
  });
}

// The previous status is not consulted, which is what lets a failed encoder be used again. Null
// arguments return early and leave the status as it was.
vimo_ReturnCode_t initialize(void* instance, const vimo_v3denc_v1_parameter_Initialize_t* parameters) {
  if (instance == nullptr || parameters == nullptr) return VIMO_RC_ERROR;
  Encoder& encoder = *as_encoder(instance);
  const vimo_ReturnCode_t rc = guarded([&] { return encoder.initialize(*parameters); });
  encoder.status = rc;
  return rc;
}

// The result also becomes the status, so a failed latency call blocks the following writes and
// reads until a later call stores success.
vimo_ReturnCode_t latency(void* instance, uint32_t* out) {
  if (instance == nullptr) return VIMO_RC_ERROR;
  Encoder& encoder = *as_encoder(instance);
  uint32_t value = 0;
  const vimo_ReturnCode_t rc = guarded([&] { return encoder.latency(value); });
  if (rc == VIMO_RC_OK && out != nullptr) *out = value;
  encoder.status = rc;
  return rc;
}

// The caller's pointer is cleared first, so after a failure it is null instead of stale. Unlike
// latency, the code is only returned and does not touch the status.
vimo_ReturnCode_t metadata(void* instance, const vimo_zu_synchro_Metadata_t** out, uint32_t encode) {
  if (instance == nullptr) return VIMO_RC_ERROR;
  if (out != nullptr) *out = nullptr;
  const vimo_zu_synchro_Metadata_t* answer = nullptr;
  const vimo_ReturnCode_t rc = guarded([&] { return as_encoder(instance)->metadata(answer, encode); });
  if (rc == VIMO_RC_OK && out != nullptr) *out = answer;
  return rc;
}

vimo_ReturnCode_t write(void* instance, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                        vimo_v3denc_v1_FillCallback_t fill, const vimo_vpm_v1_Update_t* updates, uint64_t update_count,
                        vimo_bool_t absolute_times) {
  if (instance == nullptr || range == nullptr || fill == nullptr) return VIMO_RC_ERROR;
  Encoder& encoder = *as_encoder(instance);
  if (encoder.status != VIMO_RC_OK) return encoder.status;
  // A count without an array is a caller error that sticks, in contrast to the null checks above,
  // which leave the status alone. Null with a count of 0 simply means no updates.
  if (updates == nullptr && update_count != 0) {
    encoder.status = VIMO_RC_ERROR;
    return VIMO_RC_ERROR;
  }
  const vimo_v3denc_v1_parameter_SampleRange_t c_range = *range;
  // An end before the start is clamped to an empty range: 1024 to 1000 becomes 1024 to 1024. The
  // fill callback is still handed the caller's unclamped record.
  const time::Range r{c_range.start, std::max(c_range.start, c_range.end), c_range.sample_rate};
  // The callback's arguments in one record, so that the forwarding
  // function holds a single reference and needs no heap block of its own
  // (one a write, every block of an encode).
  const struct {
    void* instance;
    void* user;
    vimo_v3denc_v1_FillCallback_t fill;
    const vimo_v3denc_v1_parameter_SampleRange_t* range;
  } call{instance, encoder.parameters().user_data, fill, range};
  // Refers to the local record, so it is usable only while this write runs. Only an answer of
  // exactly 1 counts as success; another non-zero value is a refusal.
  const auto forward = [&call](uint64_t stream, const time::Range&, vimo_audio_sample_Type_t type, uint32_t bit_depth,
                               void* destination) {
    // The caller's own record, as it passed it in.
    return call.fill(call.instance, call.user, static_cast<uint32_t>(stream), call.range, type, bit_depth,
                     destination) == 1;
  };
  const vimo_ReturnCode_t rc = guarded([&] {
    return encoder.write(r, forward, Encoder::Updates{updates, update_count}, absolute_times != 0 ? 1 : 0);
  });
  encoder.status = rc;
  return rc;
}

// The code is returned without being stored, so a repeated flush that is refused does not stop the
// reads that collect the remaining output.
vimo_ReturnCode_t flush(void* instance) {
  if (instance == nullptr) return VIMO_RC_ERROR;
  return guarded([&] { return as_encoder(instance)->flush(); });
}

vimo_ReturnCode_t read(void* instance, vimo_v3denc_v1_BlobCallback_t blob, vimo_v3denc_v1_FramesCallback_t frames) {
  if (instance == nullptr) return VIMO_RC_ERROR;
  Encoder& encoder = *as_encoder(instance);
  if (encoder.status != VIMO_RC_OK) return encoder.status;
  // As in write: one reference for the forwarding function to hold.
  const struct {
    void* instance;
    void* user;
    vimo_v3denc_v1_BlobCallback_t blob;
    vimo_v3denc_v1_FramesCallback_t frames;
  } call{instance, encoder.parameters().user_data, blob, frames};
  // Handles one delivered item, which may carry a blob, a block, both or neither; the blob goes
  // first. Returning false reports a refusal to the encoder's read.
  const auto forward = [&call](const time::Range& range, uint64_t id, const zu::Blob* data,
                               const audio::BlockFloat* block) {
    void* const instance = call.instance;
    void* const user = call.user;
    const auto blob = call.blob;
    const auto frames = call.frames;
    const vimo_v3denc_v1_parameter_SampleRange_t c_range = to_c_range(range);
    const auto encode = static_cast<uint32_t>(id);
    if (data != nullptr) {
      // A missing callback matters only when an item of its kind arrives, so a caller expecting no
      // such items may pass null.
      if (blob == nullptr) return false;
      const auto* bytes = data->bytes();
      // A blob without bytes is passed on as size 0 with a null pointer, not skipped, so the
      // client still sees its range.
      const vimo_binary_Buffer_const_t buffer{bytes != nullptr ? bytes->size() : 0,
                                              bytes != nullptr ? bytes->data() : nullptr};
      if (blob(instance, user, encode, &c_range, buffer) != 1) return false;
    }
    if (block != nullptr) {
      if (frames == nullptr) return false;
      // The frames view lives in the block's scratch extras; the block itself
      // stays as delivered. A rendered sample beyond full scale keeps its
      // size: the client that writes it caps it, and knows that it did.
      auto& writable = const_cast<audio::BlockFloat&>(*block);
      const vimo_Frames_const_int32_t* view = audio::PcmFrames::prepare(writable, audio::PcmReach::wide);
      if (view == nullptr) return false;
      // One bit for each channel present in the view: channels 0 and 1 give 0x3.
      uint32_t mask = 0;
      for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
        if (view->channels[c] != nullptr) mask |= 1U << c;
      // Each stream the block names must have a channel in the view; otherwise the block is
      // refused before the client sees part of it.
      for (const uint64_t s : block->streams)
        if (s >= VIMO_CHANNEL_ID_COUNT || view->channels[s] == nullptr) return false;
      if (frames(instance, user, encode, &c_range, mask, view) != 1) return false;
    }
    return true;
  };
  const vimo_ReturnCode_t rc = guarded([&] { return encoder.read(forward); });
  encoder.status = rc;
  return rc;
}

}  // namespace
}  // namespace vimo::v3denc::v1::api

// The table is filled once, on the first call, and later calls return the same address. It has
// static storage, so the caller must not free it.
vimo_v3denc_v1_api_Encoder_t* vimo_v3denc_v1_api_Encoder_get(void) {
  using namespace vimo::v3denc::v1::api;
  static vimo_v3denc_v1_api_Encoder_t table = [] {
    vimo_v3denc_v1_api_Encoder_t t{};
    t.header = vimo::api::make_header(1, 0, 22, VIMO_API_BETA_RELEASE, "vimo_v3denc", "Encoder", &instance_size,
                                      &construct, &destruct);
    t.validate = &validate;
    t.query = &query;
    t.initialize = &initialize;
    t.latency = &latency;
    t.metadata = &metadata;
    t.write = &write;
    t.flush = &flush;
    t.read = &read;
    return t;
  }();
  return &table;
}
