/*
 * Puts the Detector class behind a C function table. A host asks instance_size for the bytes
 * needed, gives construct memory of that size, and passes the returned pointer to the other calls
 * until destruct. The wrappers check their pointers, cast the instance back and forward to the
 * Detector, which holds the state of the stream.
 */
#include "comp/codec/api/format_detector_api.h"

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/format_detector.h"

namespace vimo::codec::v3::format {
namespace {

Detector* as_detector(void* instance) { return static_cast<Detector*>(instance); }

uint32_t instance_size(const void* statics) {
  if (statics == nullptr) return 0;
  const uint64_t size = Detector::instance_size(*static_cast<const Parameters*>(statics));
  // A size beyond 32 bits is reported as 0, because a plain cast would claim too little:
  // 4294967396 would come out as 100.
  return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

// The memory must hold at least what instance_size reported for the same statics, as the size is
// worked out again here and not passed in.
void* construct(void* memory, const void* statics) {
  if (memory == nullptr || statics == nullptr) return nullptr;
  const auto& p = *static_cast<const Parameters*>(statics);
  void* result = nullptr;
  (void)vimo::guarded([&] {
    // Assigned only once create has returned, so a construction that is cut short leaves the
    // result null.
    result = Detector::create(memory, Detector::instance_size(p), p);
    return VIMO_RC_OK;
  });
  return result;
}

// Runs the destructor only; the memory still belongs to the caller.
void destruct(void* instance) {
  if (instance != nullptr) as_detector(instance)->~Detector();
}

// The user pointer comes before the function here, the reverse of the stream decoder's setters.
vimo_ReturnCode_t set_segment_callback(void* instance, void* user,
                                       vimo_codec_decoder_v3_format_detector_SegmentCallback_t f) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_detector(instance)->set_segment_callback(user, f);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_metadata_callback(void* instance, void* user,
                                        vimo_codec_decoder_v3_format_detector_MetadataCallback_t f) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_detector(instance)->set_metadata_callback(user, f);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t set_unit_event_callback(void* instance, void* user,
                                          vimo_codec_decoder_v3_format_detector_UnitEventCallback_t f) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  as_detector(instance)->set_unit_event_callback(user, f);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t position(void* instance, uint64_t* out) {
  // The instance is tested first, so a call with both pointers null reports the invalid instance.
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = as_detector(instance)->position();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t process(void* instance, const vimo_Frames_const_int32_t* frames, uint32_t layout) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (frames == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return as_detector(instance)->process(*frames, layout); });
}

}  // namespace
}  // namespace vimo::codec::v3::format

vimo_codec_decoder_v3_api_FormatDetector_t* vimo_codec_decoder_v3_api_FormatDetector_get(void) {
  using namespace vimo::codec::v3::format;
  // A function-local static is initialised once, even when several threads make the first call
  // together, and the returned pointer stays valid until the program ends.
  static vimo_codec_decoder_v3_api_FormatDetector_t table = [] {
    vimo_codec_decoder_v3_api_FormatDetector_t t{};
    t.header =
        vimo::api::make_header(vimo::codec::v3::kVersionMajor, vimo::codec::v3::kVersionMinor,
                               vimo::codec::v3::kVersionPatch, VIMO_API_BETA_RELEASE, vimo::codec::v3::kDecoderLibrary,
                               "FormatDetector", &instance_size, &construct, &destruct);
    t.set_segment_callback = &set_segment_callback;
    t.set_metadata_callback = &set_metadata_callback;
    t.set_unit_event_callback = &set_unit_event_callback;
    t.position = &position;
    t.process = &process;
    return t;
  }();
  return &table;
}
