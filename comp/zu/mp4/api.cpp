/*
 * Puts C function tables in front of the MP4 writer, aligner, serde and HDMI code. A caller asks
 * the table header for the instance size, constructs in its own memory, passes that memory to the
 * table's functions and destructs it at the end. The functions check their pointers before they
 * forward to the C++ objects, mostly through guarded. Writer memory holds just a pointer to a heap
 * object, while the aligner and serde objects live directly in the caller's memory.
 */
#include "comp/zu/mp4/api.h"

#include <chrono>
#include <memory>
#include <new>

#include "comp/zu/mp4/serde.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/factory.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4 {
namespace {

constexpr const char* kLibrary = "vimo_zu_mp4";

// Gives the four tables one library name, version and release stage, so they differ only in
// interface name and lifetime functions. Lookup by vimo_api_find is given these same values.
vimo_api_Descriptor_t header(const char* interface, uint32_t (*size)(const void*),
                             void* (*construct)(void*, const void*), void (*destruct)(void*)) {
  return api::make_header(1, 0, 8, VIMO_API_BETA_RELEASE, kLibrary, interface, size, construct, destruct);
}

// Writer: the instance is one pointer to the writer.
using WriterPtr = writer::Interface*;

// The instance itself must not be null. The stored pointer is null after a failed construction or
// a destruct, so the functions that use the writer test the result first.
writer::Interface* writer_of(void* instance) { return *static_cast<WriterPtr*>(instance); }

// Assigns out only once the writer is initialized; on an earlier return, out keeps its value and
// the half-made writer is deleted with w.
vimo_ReturnCode_t make(const vimo_zu_mp4_v1_writer_parameter_Static_t& parameters,
                       std::unique_ptr<writer::Interface>& out) {
  writer::Config config;
  // Construction stamps the configuration with the present time, whereas validate_static passes 0.
  const int64_t now = to_ticks(std::chrono::system_clock::now());
  VIMO_RETURN_IF_ERROR(writer::config_from_static(parameters, now, config));
  std::unique_ptr<writer::Interface> w = writer::make_writer(static_cast<uint32_t>(parameters.output_mode));
  if (!w) return VIMO_FAIL(VIMO_RC_ERROR, "no MP4 writer for the output mode");
  VIMO_RETURN_IF_ERROR(w->initialize(config));
  out = std::move(w);
  return VIMO_RC_OK;
}

// Zero tells the caller that null parameters cannot make a writer, in line with writer_construct,
// which returns null for them.
uint32_t writer_size(const void* parameters) { return parameters != nullptr ? sizeof(WriterPtr) : 0; }

// The memory must be sized and aligned for one pointer. The slot is cleared before anything can
// fail, so after a failed construction the other functions find no writer in it and a destruct
// deletes nothing.
void* writer_construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  *static_cast<WriterPtr*>(memory) = nullptr;
  std::unique_ptr<writer::Interface> w;
  const vimo_ReturnCode_t rc =
      guarded([&] { return make(*static_cast<const vimo_zu_mp4_v1_writer_parameter_Static_t*>(parameters), w); });
  // On success the release below hands ownership from w to the slot, where it stays until
  // writer_destruct.
  if (rc != VIMO_RC_OK) return nullptr;
  *static_cast<WriterPtr*>(memory) = w.release();
  return memory;
}

void writer_destruct(void* instance) {
  if (instance == nullptr) return;
  // Deleting null is harmless, so an instance without a writer passes through. Clearing the slot
  // afterwards makes a repeated destruct harmless too, as long as the memory itself still exists.
  delete writer_of(instance);
  *static_cast<WriterPtr*>(instance) = nullptr;
}

vimo_ReturnCode_t writer_validate(const vimo_zu_mp4_v1_writer_parameter_Static_t* parameters) {
  if (parameters == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return writer::validate_static(*parameters); });
}

vimo_ReturnCode_t writer_callback(void* instance, void* user, vimo_zu_mp4_v1_writer_FileWrittenFunction_t f) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  // A null function is refused, so this call cannot be used to remove a callback.
  if (f == nullptr) return VIMO_RC_NULLPTR;
  if (writer_of(instance) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 writer instance holds no writer");
  return writer_of(instance)->set_file_written_callback(user, f);
}

vimo_ReturnCode_t writer_write(void* instance, vimo_binary_Buffer_const_t block, uint32_t sample_count) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (writer_of(instance) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 writer instance holds no writer");
  // A null pointer with size 0 passes as an empty block; only a null pointer that claims bytes is
  // refused.
  if (block.data == nullptr && block.size != 0) return VIMO_RC_NULLPTR;
  // The order of arguments changes here: the table takes the block first, the writer takes the
  // sample count first.
  return guarded([&] { return writer_of(instance)->write(sample_count, ConstByteSpan(block.data, block.size)); });
}

vimo_ReturnCode_t writer_stream_info(void* instance, const vimo_zu_synchro_Metadata_t* metadata) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (writer_of(instance) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 writer instance holds no writer");
  // Tested after the writer, so an instance without a writer reports VIMO_RC_ERROR even when the
  // metadata is null as well.
  if (metadata == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return writer_of(instance)->update_stream_info(*metadata); });
}

vimo_ReturnCode_t writer_finish(void* instance) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (writer_of(instance) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 writer instance holds no writer");
  return guarded([&] { return writer_of(instance)->finalize(); });
}

// Aligner: the instance is the period.
uint32_t aligner_size(const void*) { return sizeof(Aligner); }
void* aligner_construct(void* memory, const void*) { return memory == nullptr ? nullptr : new (memory) Aligner(); }
void aligner_destruct(void*) {}

vimo_ReturnCode_t aligner_add(void* instance, int32_t block_size, uint32_t sample_rate) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  // A negative block size is no block size at all.
  if (block_size <= 0) return VIMO_ZU_V1_MP4_RC_BLOCK_SIZE_TOO_SMALL;
  // The cast to unsigned relies on the check above: -1 would otherwise arrive as a block of
  // 4294967295 samples.
  return guarded(
      [&] { return static_cast<Aligner*>(instance)->add_stream(static_cast<uint32_t>(block_size), sample_rate); });
}

// Duration is both input and output. The result is built in a local and stored last, so the
// caller's value is unchanged on each error return.
vimo_ReturnCode_t aligner_align(void* instance, int32_t* duration) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (duration == nullptr) return VIMO_RC_INVALID_ARGUMENT;
  if (*duration < 0) return VIMO_RC_INVALID_ARGUMENT;
  uint32_t out = 0;
  VIMO_RETURN_IF_ERROR(
      guarded([&] { return static_cast<Aligner*>(instance)->align(out, static_cast<uint32_t>(*duration)); }));
  // The aligner works in unsigned numbers; a result above 2147483647 would turn negative in the
  // caller's int32_t.
  if (out > INT32_MAX) return VIMO_RC_INVALID_ARGUMENT;
  *duration = static_cast<int32_t>(out);
  return VIMO_RC_OK;
}

// Serde.
uint32_t serde_size(const void*) { return sizeof(v1::Serde); }
void* serde_construct(void* memory, const void*) {
  if (memory == nullptr) return nullptr;
  // Stays null unless the constructor runs to its end, so a failure inside guarded reaches the
  // caller as a null instance and its return code can be dropped.
  void* result = nullptr;
  (void)guarded([&] {
    result = new (memory) v1::Serde();
    return VIMO_RC_OK;
  });
  return result;
}
void serde_destruct(void* instance) {
  // The destructor is called by hand because the object was placed in memory that the caller owns;
  // delete would try to free that memory.
  if (instance != nullptr) static_cast<v1::Serde*>(instance)->~Serde();
}

// Needs no instance. The size it reports is the room that serde_serialize needs for the same box.
vimo_ReturnCode_t serde_size_of(uint64_t* size, const vimo_zu_mp4_VzudBox_t* box) {
  if (size == nullptr || box == nullptr) return VIMO_RC_NULLPTR;
  *size = v1::Serde::vzud_box_size(*box);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t serde_serialize(const vimo_binary_Buffer_t* buffer, const vimo_zu_mp4_VzudBox_t* box) {
  if (buffer == nullptr || box == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return v1::Serde::write_vzud_box(*buffer, *box); });
}

vimo_ReturnCode_t serde_deserialize(void* instance, vimo_zu_mp4_VzudBox_t* box,
                                    const vimo_binary_Buffer_const_t* buffer) {
  // The instance is checked before the other pointers, so a call with nothing but nulls reports
  // VIMO_RC_INVALID_INSTANCE.
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (buffer == nullptr || box == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return static_cast<v1::Serde*>(instance)->read_vzud_box(*box, *buffer); });
}

vimo_ReturnCode_t serde_read_file(void* instance, vimo_zu_mp4_v1_serde_Mp4Info_t* info, const char* path) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  if (info == nullptr || path == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return static_cast<v1::Serde*>(instance)->read_file(*info, path); });
}

// HDMI: one byte, no state.
uint32_t hdmi_size(const void*) { return 1; }
// Returns the memory it was given, so a null result means null memory and nothing else.
void* hdmi_construct(void* memory, const void*) {
  if (memory != nullptr) *static_cast<uint8_t*>(memory) = 0;
  return memory;
}
void hdmi_destruct(void*) {}

vimo_ReturnCode_t hdmi_layout(uint32_t* layout, uint32_t sample_rate, uint32_t quality,
                              const vimo_zu_mp4_VzudBox_t* box) {
  if (layout == nullptr || box == nullptr) return VIMO_RC_NULLPTR;
  return guarded([&] { return v1::HDMI::get_hdmi_output_layout(*layout, sample_rate, quality, *box); });
}

}  // namespace

namespace writer {

// Builds the same configuration as construction but makes no writer, with 0 standing in for the
// time. Faults found by config_from_static, such as an unknown output mode, are reported before a
// missing option.
vimo_ReturnCode_t validate_static(const vimo_zu_mp4_v1_writer_parameter_Static_t& parameters) {
  Config config;
  VIMO_RETURN_IF_ERROR(config_from_static(parameters, 0, config));
  if (config.output_mode == kFragmented && !config.max_fragment_duration)
    return VIMO_ZU_V1_MP4_RC_MAXIMUM_FRAGMENT_DURATION_MISSING;
  if (config.output_mode == kFastStart && !config.content_length) return VIMO_ZU_V1_MP4_RC_CONTENT_LENGTH_MISSING;
  // Must come before the checks below, which read the vzud box through synchro.
  if (!config.synchro) return VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING;
  VIMO_RETURN_IF_ERROR(config.check_rates());
  if (!vzud_payload_fits(config.synchro->vzud_box))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description does not fit a vzud box");
  if (config.synchro->vzud_box.current_stream_info.sample_rate == 0) return VIMO_RC_INVALID_SAMPLE_RATE;
  // An unset limit passes. A set one is refused at 999999 and accepted at 1000000.
  if (config.max_chunk_size && *config.max_chunk_size < 1000000)
    return VIMO_FAIL(VIMO_RC_ERROR, "max_chunk_size is below 1 MB");
  return VIMO_RC_OK;
}

}  // namespace writer
}  // namespace vimo::zu::mp4

using namespace vimo::zu::mp4;

vimo_zu_mp4_v1_api_Writer_t* vimo_zu_mp4_v1_api_Writer_get(void) {
  // The table is filled once, on the first call, and C++ makes that initialization thread-safe.
  // Later calls return the same address, so callers may keep the pointer, and a change made
  // through it is seen by all of them.
  static vimo_zu_mp4_v1_api_Writer_t table = [] {
    vimo_zu_mp4_v1_api_Writer_t t{};
    t.header = header("Writer", &writer_size, &writer_construct, &writer_destruct);
    t.validate = &writer_validate;
    t.set_file_written_callback = &writer_callback;
    t.write = &writer_write;
    t.set_stream_info = &writer_stream_info;
    t.finish = &writer_finish;
    return t;
  }();
  return &table;
}

vimo_zu_mp4_v1_api_Aligner_t* vimo_zu_mp4_v1_api_Aligner_get(void) {
  static vimo_zu_mp4_v1_api_Aligner_t table = [] {
    vimo_zu_mp4_v1_api_Aligner_t t{};
    t.header = header("Aligner", &aligner_size, &aligner_construct, &aligner_destruct);
    t.add_stream = &aligner_add;
    t.align = &aligner_align;
    return t;
  }();
  return &table;
}

vimo_zu_mp4_v1_api_Serde_t* vimo_zu_mp4_v1_api_Serde_get(void) {
  static vimo_zu_mp4_v1_api_Serde_t table = [] {
    vimo_zu_mp4_v1_api_Serde_t t{};
    t.header = header("Serde", &serde_size, &serde_construct, &serde_destruct);
    // This entry and serialize take no instance, so a box can be written without constructing a
    // Serde; deserialize and read_file do need one.
    t.serialized_size = &serde_size_of;
    t.serialize = &serde_serialize;
    t.deserialize = &serde_deserialize;
    t.read_file = &serde_read_file;
    return t;
  }();
  return &table;
}

vimo_zu_mp4_v1_api_HDMI_t* vimo_zu_mp4_v1_api_HDMI_get(void) {
  static vimo_zu_mp4_v1_api_HDMI_t table = [] {
    vimo_zu_mp4_v1_api_HDMI_t t{};
    t.header = header("HDMI", &hdmi_size, &hdmi_construct, &hdmi_destruct);
    // The function takes no instance, so the one-byte object exists only to satisfy the common
    // header.
    t.get_hdmi_output_layout = &hdmi_layout;
    return t;
  }();
  return &table;
}
