/*
 * Fills the two C function tables through which clients drive the decoder and the user block
 * parser. Entries that take an instance get it as an opaque pointer, check it for null, cast it
 * back to its class and call the matching method, many of them inside guarded. An instance lives
 * in memory the client supplies: the client asks for the size, constructs in place and later
 * destructs. Decoding goes through set_buffer, decode and render of the frames reported as
 * available, with flush after the last unit; parsing a user block takes a single call.
 */
#include "comp/zu/decoder/api/decoder_api.h"

#include <new>
#include <optional>
#include <vector>

#include "comp/zu/decoder/api/decoder.h"
#include "comp/zu/decoder/core/take_unit.h"
#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/settings.h"
#include "comp/zu/decoder/stream_parser.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {
namespace {

constexpr const char* kLibrary = "vimo_zu_decoder";

// Both tables build their header here, so they report the same library name and version, and the
// three function pointers let a client size, build and destroy an instance without knowing its
// class.
vimo_api_Descriptor_t header(const char* interface, uint32_t (*size)(const void*),
                             void* (*construct)(void*, const void*), void (*destruct)(void*)) {
  return api::make_header(1, 0, 0, 13, kLibrary, interface, size, construct, destruct);
}

// The parser of user blocks: one stream parser that takes every buffer as
// one access unit, and a builder whose block stays valid until the next
// parse.
class UserBlockParser {
 public:
  vimo_ReturnCode_t initialize() {
    // The callback captures this and writes to pending_, so the object must stay at the address
    // where it was constructed; moving or copying its bytes elsewhere would leave the parser
    // writing to the old place.
    VIMO_RETURN_IF_ERROR(parser_.initialize(
        supported_profile().value_or(3), [this](ParsedUnit&& r) { hand_over_result(pending_, std::move(r)); }, true));
    return builder_.reset(memory::Manager::heap());
  }

  vimo_ReturnCode_t parse(user::Block& out, const vimo_binary_Buffer_const_t& buffer,
                          const vimo_memory_Manager_* manager) {
    // An empty buffer is refused before the parser sees it, so such a call leaves the parser and
    // the last built block as they were.
    if (buffer.data == nullptr || buffer.size == 0) return VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID;
    // Building the block's lists in the caller's memory is not offered.
    if (manager != nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "block lists in the caller's memory manager are not offered");
    std::optional<DecodedUnit> unit;
    // The parser delivers its result through the callback into pending_, and take_unit moves it on
    // into unit. The loop below relies on unit being filled whenever this succeeds.
    VIMO_RETURN_IF_ERROR(take_unit(parser_, pending_, static_cast<const uint8_t*>(buffer.data), buffer.size, unit));
    uint64_t size = 0;
    // The block size is the sum over the unit's configurations, counting the truncated size where
    // one is given. Two configurations of 1024, the second truncated to 512, give 1024 + 512 =
    // 1536.
    for (const UnitConfig& c : unit->configs) {
      VIMO_RETURN_IF_ERROR(builder_.build(c.entry.config, c.entry.config_id));
      const auto& h = c.entry.config.header;
      size += h.truncated_block_size.has_value() ? h.truncated_block_size.value : h.block_size;
    }
    // This must stay ahead of the read of the first configuration below, which would otherwise
    // dereference the end of an empty list.
    if (unit->configs.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "unit without any configuration");
    out = builder_.block();
    // The size id comes from the first configuration alone, while the size covers the whole unit,
    // so the two need not describe the same length.
    out.block_size_id = static_cast<user::BlockSizeId>(unit->configs.begin()->entry.config.header.block_size_id);
    out.block_size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    return VIMO_RC_OK;
  }

 private:
  StreamParser parser_;
  // Holds what the parser's callback handed over until take_unit collects it within the same parse
  // call.
  PendingResult pending_;
  user::BlockBuilder builder_;
};

Decoder* decoder_of(void* instance) { return static_cast<Decoder*>(instance); }

uint32_t decoder_size(const void*) { return sizeof(Decoder); }
// The size is reported as 32 bits, and this keeps the conversion in decoder_size from cutting it
// off.
static_assert(sizeof(Decoder) <= UINT32_MAX);

// Builds a decoder in the caller's memory, which must be at least decoder_size bytes and suitably
// aligned. Parameters are validated before anything is written there. The result is null on
// failure, so the reason is lost here; calling validate first gives the code.
void* decoder_construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  const auto& p = *static_cast<const StaticParameters*>(parameters);
  if (guarded([&] { return v1::validate_static_parameters(p); }) != VIMO_RC_OK) return nullptr;
  // Stays null until the constructor has returned, so the cleanup below destroys a decoder whose
  // initialize failed but never one that was not fully constructed.
  Decoder* d = nullptr;
  const vimo_ReturnCode_t rc = guarded([&] {
    d = new (memory) Decoder();
    return d->initialize(p);
  });
  if (rc != VIMO_RC_OK) {
    if (d != nullptr) d->~Decoder();
    return nullptr;
  }
  return memory;
}

// Ends the object's life without freeing its memory, which still belongs to the caller.
void decoder_destruct(void* instance) {
  if (instance != nullptr) decoder_of(instance)->~Decoder();
}

vimo_ReturnCode_t get_codec(vimo_zu_user_CodecId_t* out) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  uint32_t words[2] = {};
  VIMO_RETURN_IF_ERROR(Decoder::get_supported_profile(words));
  *out = vimo_zu_user_CodecId_t{};
  out->version = static_cast<uint16_t>(words[0]);
  out->profile = words[1];
  return VIMO_RC_OK;
}

vimo_ReturnCode_t validate(const vimo_zu_decoder_v1_parameter_Static_t* parameters) {
  if (parameters == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return Decoder::validate_static_parameters(*parameters); });
}

// The order of checks is shared by the functions that take an instance: a null instance gives
// INVALID_INSTANCE even when the other pointer is null too.
vimo_ReturnCode_t set_binaural_arguments(void* instance, const vimo_zu_decoder_v1_BinauralArguments_t* setting) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (setting == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return decoder_of(instance)->set_binaural(*setting); });
}

vimo_ReturnCode_t get_binaural_arguments(void* instance, vimo_zu_decoder_v1_BinauralArguments_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = decoder_of(instance)->get_binaural();
  return VIMO_RC_OK;
}

// Here word and block are passed on without a null check, because both are optional: a client that
// wants neither passes null for them.
vimo_ReturnCode_t set_buffer(void* instance, vimo_binary_Buffer_const_t buffer, uint32_t* word,
                             vimo_zu_decoder_v1_UserBlock_t* block) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return guarded([&] {
    return decoder_of(instance)->set_buffer(static_cast<const uint8_t*>(buffer.data), buffer.size, word, block);
  });
}

vimo_ReturnCode_t get_latency(void* instance, uint32_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  *out = decoder_of(instance)->latency();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t get_channel_headroom(void* instance, int32_t channel, vimo_zu_decoder_v1_ChannelHeadroom_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return decoder_of(instance)->get_channel_headroom(channel, *out); });
}

vimo_ReturnCode_t set_channel_headroom(void* instance, int32_t channel, float db) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return guarded([&] { return decoder_of(instance)->set_channel_headroom(channel, db); });
}

vimo_ReturnCode_t set_user_selection(void* instance, const vimo_zu_decoder_v1_UserSelection_t* s) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (s == nullptr) return VIMO_RC_NULLPTR;
  // A null list is accepted as long as its count is 0; a null list with a count would be read by
  // the loops below.
  if ((s->switch_group_count != 0 && s->switch_groups == nullptr) || (s->bed_count != 0 && s->beds == nullptr) ||
      (s->object_group_count != 0 && s->object_groups == nullptr))
    return VIMO_RC_NULLPTR;
  return guarded([&] {
    // The C struct marks optional values with has_ flags, and the copy turns them into values that
    // are either set or empty. The arrays are read during this call, so the caller may release
    // them afterwards.
    UserSelection copy;
    if (s->has_program != 0) copy.program = s->program_idx;
    for (uint64_t i = 0; i < s->switch_group_count; ++i)
      copy.switch_choices.push_back({s->switch_groups[i].switch_group_idx, s->switch_groups[i].element_idx});
    for (uint64_t i = 0; i < s->bed_count; ++i) {
      BedSetting b;
      b.index = s->beds[i].bed_idx;
      // The mute flag counts only together with has_gain: has_gain 0 with is_mute 1 leaves the
      // gain empty and does not mute the bed. The object groups below follow the same rule.
      if (s->beds[i].has_gain != 0) b.gain = pdu::DbGain{s->beds[i].is_mute, s->beds[i].gain_db};
      copy.beds.push_back(b);
    }
    for (uint64_t i = 0; i < s->object_group_count; ++i) {
      const vimo_zu_decoder_v1_ObjectGroupSetting_t& o = s->object_groups[i];
      ObjectGroupSetting g;
      g.index = o.object_group_idx;
      if (o.has_gain != 0) g.gain = pdu::DbGain{o.is_mute, o.gain_db};
      if (o.has_position != 0) g.position = vimo_zu_schema_Position_t{o.x, o.y, o.z};
      copy.object_groups.push_back(g);
    }
    return decoder_of(instance)->set_user_selection(copy);
  });
}

// A null track list is passed on as it is, and means decoding without external tracks.
vimo_ReturnCode_t decode(void* instance, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return guarded([&] { return decoder_of(instance)->decode(tracks); });
}

vimo_ReturnCode_t flush(void* instance, const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return guarded([&] { return decoder_of(instance)->flush(tracks); });
}

vimo_ReturnCode_t render(void* instance, vimo_Frames_void_t* frames) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (frames == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return decoder_of(instance)->render(*frames); });
}

vimo_ReturnCode_t get_frames_available(void* instance, int32_t* out) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (out == nullptr) return VIMO_RC_NULLPTR;
  // The count is clamped to what the signed result can hold. A larger backlog is reported as
  // INT32_MAX, and the remainder shows up in later calls once frames have been read.
  const uint64_t n = decoder_of(instance)->frames_available();
  *out = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return VIMO_RC_OK;
}

UserBlockParser* parser_of(void* instance) { return static_cast<UserBlockParser*>(instance); }

uint32_t parser_size(const void*) { return sizeof(UserBlockParser); }

// Unlike the decoder, the parser takes no parameters and refuses a non-null pointer. Construction
// and cleanup otherwise follow decoder_construct.
void* parser_construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters != nullptr) return nullptr;
  UserBlockParser* p = nullptr;
  const vimo_ReturnCode_t rc = guarded([&] {
    p = new (memory) UserBlockParser();
    return p->initialize();
  });
  if (rc != VIMO_RC_OK) {
    if (p != nullptr) p->~UserBlockParser();
    return nullptr;
  }
  return memory;
}

void parser_destruct(void* instance) {
  if (instance != nullptr) parser_of(instance)->~UserBlockParser();
}

// Checks the pointers themselves; the contents of the buffer and the demand for a null manager are
// checked in UserBlockParser::parse.
vimo_ReturnCode_t parse(void* instance, vimo_zu_decoder_v1_UserBlock_t* block, const vimo_binary_Buffer_const_t* buffer,
                        const vimo_memory_Manager_* manager) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (buffer == nullptr || block == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return parser_of(instance)->parse(*block, *buffer, manager); });
}

}  // namespace
}  // namespace vimo::zu::decoder

extern "C" {

vimo_zu_decoder_v1_api_Decoder_t* vimo_zu_decoder_v1_api_Decoder_get(void) {
  using namespace vimo::zu::decoder;
  // The table is filled once, on the first call, and later calls return the same address, so
  // clients share one table. Starting from an empty struct leaves an entry that is not assigned
  // here null.
  static vimo_zu_decoder_v1_api_Decoder_t table = [] {
    vimo_zu_decoder_v1_api_Decoder_t t{};
    t.header = header("Decoder", &decoder_size, &decoder_construct, &decoder_destruct);
    t.get_codec = &get_codec;
    t.validate = &validate;
    t.set_binaural_arguments = &set_binaural_arguments;
    t.get_binaural_arguments = &get_binaural_arguments;
    t.set_buffer = &set_buffer;
    t.get_latency = &get_latency;
    t.get_channel_headroom = &get_channel_headroom;
    t.set_channel_headroom = &set_channel_headroom;
    t.set_user_selection = &set_user_selection;
    t.decode = &decode;
    t.flush = &flush;
    t.render = &render;
    t.get_frames_available = &get_frames_available;
    return t;
  }();
  return &table;
}

vimo_zu_decoder_v1_api_UserBlockParser_t* vimo_zu_decoder_v1_api_UserBlockParser_get(void) {
  using namespace vimo::zu::decoder;
  // Built once and shared in the same way as the decoder's table.
  static vimo_zu_decoder_v1_api_UserBlockParser_t table = [] {
    vimo_zu_decoder_v1_api_UserBlockParser_t t{};
    t.header = header("UserBlockParser", &parser_size, &parser_construct, &parser_destruct);
    t.parse = &parse;
    return t;
  }();
  return &table;
}

}  // extern "C"
