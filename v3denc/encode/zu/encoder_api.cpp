/*
 * Exposes the C++ Encoder as a C function table. The caller provides the memory: it asks
 * instance_size, passes a block to construct, then calls encode and flush on the instance and ends
 * with destruct. The wrappers check pointers first and run the real call inside vimo::guarded, and
 * the getter hands out one shared table.
 */
#include "v3denc/encode/zu/encoder_api.h"

#include <new>

namespace vimo::zu::encoder::v1 {
namespace {

// Null parameters give size 0, in line with construct, which refuses them.
uint32_t instance_size(const void* parameters) { return parameters == nullptr ? 0 : sizeof(Encoder); }

void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  // Assigned only once the constructor has finished, so a construction that breaks off leaves null
  // as the result.
  void* result = nullptr;
  (void)vimo::guarded([&] {
    result = new (memory) Encoder(*static_cast<const StaticParameters*>(parameters));
    return VIMO_RC_OK;
  });
  return result;
}

// Ends the object's life but frees nothing; the memory remains the caller's.
void destruct(void* instance) {
  if (instance != nullptr) static_cast<Encoder*>(instance)->~Encoder();
}

vimo_ReturnCode_t query(uint32_t* a, uint32_t* b, uint32_t block_size, uint32_t sample_rate) {
  if (a == nullptr || b == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return decoder_latency(block_size, sample_rate, *a, *b); });
}

vimo_ReturnCode_t encode(void* instance, const vimo_Frames_const_int32_t* input, const vimo_vpm_v1_Block_t* metadata,
                         vimo_zu_encoder_v1_BufferCallback_t prepare, vimo_zu_encoder_v1_BufferCallback_t ready,
                         void* user_data) {
  // A null instance is reported ahead of null arguments and with its own code, so it wins when
  // both are missing.
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (input == nullptr || metadata == nullptr || prepare == nullptr || ready == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded(
      [&] { return static_cast<Encoder*>(instance)->encode(input, *metadata, prepare, ready, user_data); });
}

vimo_ReturnCode_t flush(void* instance, vimo_zu_encoder_v1_BufferCallback_t prepare,
                        vimo_zu_encoder_v1_BufferCallback_t ready, void* user_data) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (prepare == nullptr || ready == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] { return static_cast<Encoder*>(instance)->flush(prepare, ready, user_data); });
}

// The instance is only checked for null: the directory goes to a free function, so the setting is
// not stored in this encoder. A null directory is refused there.
vimo_ReturnCode_t enable_logging_op(void* instance, const char* directory) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return enable_logging(directory); });
}

}  // namespace
}  // namespace vimo::zu::encoder::v1

extern "C" vimo_zu_encoder_v1_api_Encoder_t* vimo_zu_encoder_v1_api_Encoder_get(void) {
  using namespace vimo::zu::encoder::v1;
  // Filled by position, so the order must match the members of the struct. Being static, the table
  // is built on the first call and later calls return the same address.
  static vimo_zu_encoder_v1_api_Encoder_t table{
      vimo::api::make_header(1, 0, 0, 7, "vimo_zu_encoder", "Encoder", &instance_size, &construct, &destruct),
      &query,
      &encode,
      &flush,
      &enable_logging_op,
  };
  return &table;
}
