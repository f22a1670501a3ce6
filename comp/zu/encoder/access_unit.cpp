/*
 * Lays out one block's access unit and measures it before it is written. add_units numbers the
 * streams in PDU order and collects a header, a payload size and, on request, the payload bytes of
 * each PDU. The size methods run the schema code against counters; serialize_access_unit runs it
 * against a real writer and compares the totals. refresh drops the groups, so add_units has to
 * follow it. A stream lookup cannot return an error, so a miss sets a flag that the caller takes
 * and clears.
 */
#include "comp/zu/encoder/access_unit.h"

#include <algorithm>
#include <cstring>

#include "comp/zu/schema/audio_stream_group.h"
#include "comp/zu/schema/config_writer.h"
#include "core/std/debug_check.h"

namespace vimo::zu::encoder {

using schema::BitCounter;
using schema::BitWriter;
using schema::SizeContext;

bool BitAccount::refresh(const vimo_zu_schema_Config_t* config) {
  config_ = config;
  present_ = false;
  groups_.clear();
  positions_.clear();
  return true;
}

uint32_t BitAccount::stream_position(uint64_t stream) const {
  // The probe {stream, 0} sorts before or equal to any entry of that stream, so the search lands
  // on it whatever its position: {3, 0} stops at {3, 5}. This needs the list sorted.
  const auto it = std::lower_bound(positions_.begin(), positions_.end(), std::pair<uint64_t, uint64_t>{stream, 0});
  if (it == positions_.end() || it->first != stream) {
    mapper_missed_ = true;
    return kNoPosition;
  }
  return static_cast<uint32_t>(it->second);
}

bool BitAccount::add_units(view::View& view, std::span<const std::shared_ptr<pdu::Interface>> pdus, bool with_payload) {
  // The previous build's storage goes back to the pool in one release.
  pool_.assign_from(group_manager_);
  // The old groups point into the storage just released, so a span taken from groups() before this
  // call must not be used after it.
  groups_.clear();
  positions_.clear();
  low_words_.clear();
  present_ = true;
  if (!pdus.empty() && !group_manager_) return false;
  groups_.resize(pdus.size());
  // A group built without its payload keeps a zero payload tag and length; only payload_size is
  // filled in for it.
  for (auto& group : groups_) std::memset(&group, 0, sizeof group);

  // The running position of the next stream. PDUs with streams {2, 3} and {0, 1} get positions 0,
  // 1 and 2, 3, so stream 0 sits at position 2.
  uint64_t p = 0;
  for (size_t i = 0; i < pdus.size(); ++i) {
    if (pdus[i] == nullptr) return false;
    const auto streams = pdus[i]->stream_indices();
    for (uint64_t stream : streams) low_words_.push_back(static_cast<uint32_t>(stream));
    const auto record = pdus[i]->header(p, group_manager_);
    if (!record.has_value()) return false;
    groups_[i].asg_type = record->tag;
    groups_[i].header = record->header;
    for (size_t j = 0; j < streams.size(); ++j) positions_.emplace_back(streams[j], p + j);
    p += streams.size();
  }
  // An audio stream belongs to one PDU; identifiers that agree in their low
  // 32 bits count as the same stream.
  std::sort(low_words_.begin(), low_words_.end());
  // Equal words are neighbours once sorted, so this finds a repeat inside one PDU as well as
  // across two.
  if (std::adjacent_find(low_words_.begin(), low_words_.end()) != low_words_.end()) return false;
  std::sort(positions_.begin(), positions_.end());

  // A second loop, because a payload may look up a stream of a later PDU: the positions must be
  // complete and sorted before the first lookup.
  for (size_t i = 0; i < pdus.size(); ++i) {
    auto& group = groups_[i];
    mapper_missed_ = false;
    const auto size = pdus[i]->payload_bit_size(view, mapper());
    // After a miss the PDU may have coded kNoPosition as if it were an index, so a size that came
    // back is still refused.
    if (!size.has_value() || take_mapper_miss()) return false;
    group.payload_size = *size;
    if (!with_payload) continue;
    scratch_.clear();
    if (!pdus[i]->write_payload(scratch_, view, mapper()) || take_mapper_miss()) return false;
    const uint64_t bytes = (*size + 7) / 8;
    // The bit count must match the measurement, and the byte count must match because the copy
    // below reads that many bytes.
    if (scratch_.bit_size() != *size || scratch_.byte_size() != bytes) return false;
    uint8_t* data = nullptr;
    // An empty payload allocates nothing and keeps a null pointer with length 0.
    if (bytes > 0) {
      data = static_cast<uint8_t*>(group_manager_.allocate(bytes, 1));
      if (data == nullptr) return false;
      std::memcpy(data, scratch_.data(), bytes);
    }
    group.payload.tag = VIMO_ZU_SCHEMA_PDU_PAYLOAD_Bytes;
    group.payload.bytes = {bytes, data};
  }
  return true;
}

vimo_ReturnCode_t BitAccount::metadata_bit_size(uint64_t& out) {
  out = 0;
  if (config_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no configuration for the metadata size");
  // The identity map lets the configuration be measured before any group exists; the comparison in
  // serialize_access_unit catches a size that differs under the real positions.
  ctx_ = SizeContext::with_identity_map();
  ctx_.header = &config_->header;
  ctx_.config = config_;
  uint64_t bits = 0;
  if (!schema::count_Config(bits, *config_, ctx_)) return VIMO_ZU_V1_ENCODER_RC_SIZE_CALCULATION_FAILED;
  out = bits;
  return VIMO_RC_OK;
}

namespace {

// The group count and the groups, after the configuration has set the
// context's widths.
template <typename Sink>
bool write_audio_part(Sink& w, std::span<const vimo_zu_schema_pdu_AudioStreamGroup_t> groups, SizeContext& ctx) {
  const uint32_t k = ctx.header->audio_stream_idx_bw;
  // The width is tested first, so a shift of 64 or more never reaches the Rice writer.
  if (k >= 64 || !w.write_rice(groups.size(), k)) return false;
  for (const auto& group : groups)
    if (!schema::write_audio_stream_group(w, group, ctx)) return false;
  return true;
}

}  // namespace

vimo_ReturnCode_t BitAccount::audio_bit_size(uint64_t& out) const {
  out = 0;
  if (!present_ || config_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no audio or configuration for the audio size");
  // A copy keeps the method const and repeatable: each call starts again at position 0.
  SizeContext ctx = ctx_;
  ctx.header = &config_->header;
  ctx.config = config_;
  ctx.stream_index_map = mapper();
  ctx.stream_position = 0;
  ctx.update_widths();
  mapper_missed_ = false;
  BitCounter counter;
  if (!write_audio_part(counter, groups_, ctx) || take_mapper_miss())
    return VIMO_ZU_V1_ENCODER_RC_SIZE_CALCULATION_FAILED;
  out = counter.bit_size();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BitAccount::audio_payload_bit_size(uint64_t& out) const {
  out = 0;
  if (!present_) return VIMO_FAIL(VIMO_RC_ERROR, "no audio for the payload size");
  uint64_t sum = 0;
  // Payload bits alone, without the group count, headers or size codes, so no configuration is
  // needed.
  for (const auto& group : groups_) sum += group.payload_size;
  out = sum;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t serialize_access_unit(BitAccount& account, vimo_binary_Buffer_t buffer) {
  if (buffer.data == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no buffer for the access unit");
  const vimo_zu_schema_Config_t* config = account.config();
  if (config == nullptr || !account.has_groups())
    return VIMO_FAIL(VIMO_RC_ERROR, "no configuration or groups for the access unit");

  // The account's own measurement, which the written unit must match.
  uint64_t metadata_bits = 0, audio_bits = 0;
  if (account.metadata_bit_size(metadata_bits) != VIMO_RC_OK || account.audio_bit_size(audio_bits) != VIMO_RC_OK)
    return VIMO_ZU_V1_ENCODER_RC_SERIALIZATION_FAILED;

  // One writer per thread, kept with its storage: after the first units a
  // unit is written without a heap allocation.
  thread_local BitWriter w;
  // The writer still holds the thread's previous unit, finished or failed.
  w.clear();
  SizeContext ctx;
  ctx.header = &config->header;
  ctx.config = config;
  ctx.stream_index_map = account.mapper();
  // Drops a miss left by an earlier lookup, which would otherwise fail this unit.
  account.take_mapper_miss();
  if (!schema::write_Config(w, *config, ctx) || !write_audio_part(w, account.groups(), ctx) ||
      account.take_mapper_miss() || w.bit_size() != metadata_bits + audio_bits)
    return VIMO_ZU_V1_ENCODER_RC_SERIALIZATION_FAILED;

  const uint64_t length = w.byte_size();
  if (buffer.size < length) return VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL;
  std::memset(buffer.data, 0, buffer.size);
  if (length > 0) std::memcpy(buffer.data, w.data(), length);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::encoder
