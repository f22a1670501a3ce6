#pragma once
// Test support: PCM encoded through the encoder service's "Encoder" table as
// a session drives it: initialised with a document, the input written 1024
// samples at a time with the blobs read as they come, then flushed and read
// to the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comp/api/registry.h"
#include "core/std/return_code.h"
#include "v3denc/encoder/encoder_api.h"

namespace vimo::app::testing {

struct TableEncoding {
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<uint32_t> samples;  // per blob: the length of its range
  // The Error messages' texts, in arrival order.
  std::vector<std::string> errors;
};

// `zu_encoder` says how Zu encodes run (0 as task plans, 1 each by the whole
// Zu encoder); `before_destruct` sees the table, the instance and what was
// read, after the last read; `before_initialize` sees the instance (the
// encoder object) before it is initialised.
inline TableEncoding encode_through_table(
    const vimo_vpm_v1_Block_t& document, const std::vector<std::vector<int32_t>>& input, uint32_t rate,
    uint32_t bit_depth, int32_t zu_encoder,
    const std::function<void(const vimo_v3denc_v1_api_Encoder_t&, void*, const TableEncoding&)>& before_destruct = {},
    vimo_ReturnCode_t* failure = nullptr, const std::function<void(void*)>& before_initialize = {}) {
  const vimo_api_Descriptor_t* found = nullptr;
  EXPECT_EQ(vimo_api_get(&found, "vimo_v3denc", "Encoder", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  if (found == nullptr) return {};
  const auto* api = reinterpret_cast<const vimo_v3denc_v1_api_Encoder_t*>(found);
  struct Context {
    const std::vector<std::vector<int32_t>>* input;
    TableEncoding out;
    std::mutex mutex;  // messages come from any thread
  } context{&input, {}, {}};
  vimo_v3denc_v1_parameter_Static_t statics{};
  statics.user_data = &context;
  statics.message_callback = [](void*, void* user, const vimo_v3denc_v1_parameter_Message_t* message) {
    if (message == nullptr || message->type != vimo_v3denc_v1_parameter_MessageType_Error) return;
    auto& c = *static_cast<Context*>(user);
    const std::lock_guard<std::mutex> lock(c.mutex);
    c.out.errors.emplace_back(message->cstring.has_value() ? message->cstring.value : "");
  };
  // The timeout only guards the tests against a hang: sanitizer builds on a
  // loaded machine take several seconds for a block.
  statics.has_timeout = 1;
  statics.timeout = 120.0F;
  std::vector<uint64_t> storage(api->header.instance_size(&statics) / 8 + 1);
  void* instance = api->header.construct(storage.data(), &statics);
  EXPECT_NE(instance, nullptr);
  if (instance == nullptr) return {};
  vimo_v3denc_v1_parameter_Initialize_t init{};
  init.block = document;
  init.sample_rate = rate;
  init.bit_depth = bit_depth;
  init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  init.zu_encoder = zu_encoder;
  if (before_initialize) before_initialize(instance);
  const vimo_ReturnCode_t initialized = api->initialize(instance, &init);
  EXPECT_EQ(initialized, VIMO_RC_OK) << vimo::return_code_text(initialized);
  const auto fill = [](void*, void* user, uint32_t channel, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                       vimo_audio_sample_Type_t, uint32_t, void* destination) -> vimo_bool_t {
    const auto& in = *static_cast<Context*>(user)->input;
    auto* out = static_cast<int32_t*>(destination);
    const auto length = static_cast<int64_t>(in[0].size());
    for (int64_t i = range->start; i < range->end; ++i)
      out[i - range->start] = i < length && channel < in.size() ? in[channel][static_cast<size_t>(i)] : 0;
    return 1;
  };
  const auto blob = [](void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                       vimo_binary_Buffer_const_t bytes) -> vimo_bool_t {
    const auto* p = static_cast<const uint8_t*>(bytes.data);
    if (p == nullptr || bytes.size == 0) return 1;
    TableEncoding& out = static_cast<Context*>(user)->out;
    out.blobs.emplace_back(p, p + bytes.size);
    out.samples.push_back(
        range != nullptr && range->end > range->start ? static_cast<uint32_t>(range->end - range->start) : 1024u);
    return 1;
  };
  // Every call must succeed; with `failure` the first failing call's code
  // is kept there instead and the session ends.
  vimo_ReturnCode_t failed = VIMO_RC_OK;
  const auto check = [&](vimo_ReturnCode_t rc) {
    if (failure == nullptr) {
      EXPECT_EQ(rc, VIMO_RC_OK) << vimo::return_code_text(rc);
    }
    if (failed == VIMO_RC_OK) failed = rc;
  };
  const auto length = static_cast<int64_t>(input[0].size());
  for (int64_t at = 0; initialized == VIMO_RC_OK && failed == VIMO_RC_OK && at < length; at += 1024) {
    const vimo_v3denc_v1_parameter_SampleRange_t range{at, std::min<int64_t>(at + 1024, length), rate};
    check(api->write(instance, &range, fill, nullptr, 0, 0));
    if (failed == VIMO_RC_OK) check(api->read(instance, blob, nullptr));
  }
  if (initialized == VIMO_RC_OK && failed == VIMO_RC_OK) {
    check(api->flush(instance));
    if (failed == VIMO_RC_OK) check(api->read(instance, blob, nullptr));
    if (before_destruct) before_destruct(*api, instance, context.out);
  }
  if (failure != nullptr) *failure = failed;
  api->header.destruct(instance);
  return std::move(context.out);
}

}  // namespace vimo::app::testing
