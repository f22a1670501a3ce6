/*
 * Puts the stream decoder behind a C function table. An instance fills one block of caller memory:
 * a head with the Instance record, then the arena from which the decoder is initialised.
 * instance_size and construct must agree on that split, so both take it from kHead and
 * Decoder::arena_size. The decoder reports its two states to on_detection and on_decoding, which
 * store them for the getters and pass changes on to the user's callback.
 */
#include "comp/codec/api/stream_decoder_api.h"

#include <algorithm>
#include <new>

#include "comp/codec/layouts.h"
#include "comp/codec/stream_decoder.h"

namespace vimo::codec::v3::stream::decoder {
namespace {

// The instance head: the decoder and the two states the table reports, with
// the user's state callback told only of changes.
struct Instance {
  Decoder decoder;
  vimo_codec_decoder_v3_stream_decoder_StateCallback_t state_callback = nullptr;
  void* state_user = nullptr;
  // Both states start at 0, so a first report of 0 counts as no change and does not reach the
  // callback.
  uint32_t detection_state = 0;
  uint32_t decoding_state = 0;
};

constexpr uint64_t kPublishedHead = 2544;
// Rounds the record up to a multiple of 16 and takes the larger value, so the arena starts at a
// multiple of 16 from the block's start. A record of 2500 bytes rounds to 2512 and the head stays
// 2544; one of 2550 bytes would move it to 2560.
constexpr uint64_t kHead = std::max<uint64_t>(kPublishedHead, (sizeof(Instance) + 15) / 16 * 16);

Instance* as_instance(void* instance) { return static_cast<Instance*>(instance); }

// The new state is stored before the callback runs, so a callback that asks the getter already
// sees it. The callback receives only the kind, 0 for detection and 1 for decoding, and has to
// fetch the value itself.
void changed(Instance* self, uint32_t* stored, uint32_t state, int32_t kind) {
  if (*stored == state) return;
  *stored = state;
  if (self->state_callback != nullptr) self->state_callback(self->state_user, kind);
}

void on_detection(void* context, uint32_t state) {
  auto* self = static_cast<Instance*>(context);
  changed(self, &self->detection_state, state, 0);
}

void on_decoding(void* context, uint32_t state) {
  auto* self = static_cast<Instance*>(context);
  changed(self, &self->decoding_state, state, 1);
}

uint32_t instance_size(const void* statics) {
  if (statics == nullptr) return 0;
  const uint64_t arena = Decoder::arena_size(*static_cast<const Parameters*>(statics));
  // An arena of 0 marks parameters that construct refuses. The head alone is reported then, so a
  // nonzero size does not promise that construct will succeed.
  if (arena == 0) return static_cast<uint32_t>(kHead);
  // Summed in 64 bits so that a total too large for the return type is noticed and reported as 0.
  const uint64_t size = kHead + arena;
  return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

void* construct(void* memory, const void* statics) {
  if (memory == nullptr || statics == nullptr) return nullptr;
  const auto& p = *static_cast<const Parameters*>(statics);
  const uint64_t arena_bytes = Decoder::arena_size(p);
  if (arena_bytes == 0) return nullptr;
  // Both live outside the lambda so the code after it can tell three outcomes apart: no instance
  // built, an instance whose init did not succeed, and a ready one.
  Instance* self = nullptr;
  bool ready = false;
  (void)vimo::guarded([&] {
    // Placement new takes no memory of its own, so the caller's block must be aligned for
    // Instance.
    self = new (memory) Instance();
    memory::Arena arena(static_cast<uint8_t*>(memory) + kHead, arena_bytes);
    ready = self->decoder.init(arena, p);
    return VIMO_RC_OK;
  });
  if (self == nullptr) return nullptr;
  if (!ready) {
    // The record already exists at this point, so its destructor has to run before null is
    // returned; the block itself stays with the caller.
    self->~Instance();
    return nullptr;
  }
  // The listeners keep the instance's address as their context, so an instance must not be moved
  // or copied to other memory. They are attached after init, so they hear nothing from before this
  // point.
  self->decoder.set_state_listener_0(&on_detection, self);
  self->decoder.set_state_listener_1(&on_decoding, self);
  return self;
}

void destruct(void* instance) {
  if (instance != nullptr) as_instance(instance)->~Instance();
}

// Needs no instance, so a host can call it before it reserves memory. The sample rate is tested
// first and therefore decides the code when other parameters are wrong too.
vimo_ReturnCode_t validate(const Parameters* p) {
  if (p == nullptr) return VIMO_RC_NULLPTR;
  if (!is_supported_sample_rate(p->sample_rate)) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  return vimo::guarded([&] { return derive_parameters(*p, nullptr); });
}

// Registering does not replay the current states; a host that registers late reads them through
// the getters. The two fields are written separately and without a lock, so this must not overlap
// a decode on another thread.
vimo_ReturnCode_t set_state_callback(void* instance, vimo_codec_decoder_v3_stream_decoder_StateCallback_t f,
                                     void* user) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_instance(instance)->state_callback = f;
  as_instance(instance)->state_user = user;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_unit_callback(void* instance, vimo_codec_decoder_v3_stream_decoder_UnitCallback_t f, void* user) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_instance(instance)->decoder.set_user_callback(f, user);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t latency(void* instance, uint32_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = static_cast<uint32_t>(as_instance(instance)->decoder.latency());
  return VIMO_RC_OK;
}

// Returns the last state stored by the listener without asking the decoder; it is 0 until a
// different one is reported.
vimo_ReturnCode_t detection_state(void* instance, uint32_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = as_instance(instance)->detection_state;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t decoding_state(void* instance, uint32_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = as_instance(instance)->decoding_state;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t decode(void* instance, const vimo_Frames_const_int32_t* input, uint32_t input_layout,
                         vimo_Frames_void_t* output, uint32_t* output_layout) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  // All three pointers are required, output_layout included, and are checked before the decoder is
  // entered.
  if (input == nullptr || output == nullptr || output_layout == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded(
      [&] { return as_instance(instance)->decoder.decode(*input, input_layout, *output, output_layout); });
}

}  // namespace
}  // namespace vimo::codec::v3::stream::decoder

vimo_codec_decoder_v3_api_StreamDecoder_t* vimo_codec_decoder_v3_api_StreamDecoder_get(void) {
  using namespace vimo::codec::v3::stream::decoder;
  // Built on the first call and shared by all instances; whatever belongs to one stream lives in
  // its Instance.
  static vimo_codec_decoder_v3_api_StreamDecoder_t table = [] {
    vimo_codec_decoder_v3_api_StreamDecoder_t t{};
    t.header =
        vimo::api::make_header(vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor,
                               vimo::codec::v3::kVersionPatch, VIMO_API_BETA_RELEASE, vimo::codec::v3::kDecoderLibrary,
                               vimo::codec::v3::kStreamDecoderInterface, &instance_size, &construct, &destruct);
    t.validate = &validate;
    t.set_state_callback = &set_state_callback;
    t.set_unit_callback = &set_unit_callback;
    t.latency = &latency;
    t.detection_state = &detection_state;
    t.decoding_state = &decoding_state;
    t.decode = &decode;
    return t;
  }();
  return &table;
}
