#pragma once
// One block leaves the encoder as one access unit: the whole stream
// configuration, the Rice-coded number of audio stream groups (parameter
// audio_stream_idx_bw), one group per PDU, zero padding to a byte.
//
// BitAccount builds the groups of a block from its PDUs and measures them
// with the counting twins of the writers, so the rate control's sizes are the
// sizes serialize_access_unit writes. Audio streams are numbered in group
// order; the configuration refers to them by those positions, and a stream
// that no group carries has no position: writing or measuring with it fails.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/schema/pdu_types.h"
#include "comp/zu/schema/size_context.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::encoder {

class BitAccount {
 public:
  BitAccount() = default;
  BitAccount(const BitAccount&) = delete;
  BitAccount& operator=(const BitAccount&) = delete;

  // Takes the block's configuration (borrowed; it must outlive the use) and
  // drops the group list. Always true.
  bool refresh(const vimo_zu_schema_Config_t* config);
  // Builds the group list from the PDUs in block order; with_payload also
  // writes every payload and keeps its bytes. False on a repeated stream, a
  // missing header, a payload size that cannot be measured or a payload that
  // writes other than its measured size.
  [[nodiscard]] bool add_units(view::View& view, std::span<const std::shared_ptr<pdu::Interface>> pdus,
                               bool with_payload);

  // 0 and the bits on success; 1 with nothing to measure; 65 when measuring
  // fails. out is 0 on every failure.
  vimo_ReturnCode_t metadata_bit_size(uint64_t& out);
  vimo_ReturnCode_t audio_bit_size(uint64_t& out) const;
  vimo_ReturnCode_t audio_payload_bit_size(uint64_t& out) const;

  const vimo_zu_schema_Config_t* config() const { return config_; }
  std::span<const vimo_zu_schema_pdu_AudioStreamGroup_t> groups() const { return groups_; }
  bool has_groups() const { return present_; }

  // The position of a stream in the access unit of the last build. A stream
  // no group carries answers kNoPosition and marks the account, so that the
  // measurement or writing that asked fails.
  static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
  uint32_t stream_position(uint64_t stream) const;
  pdu::StreamIndexMapper mapper() const {
    return [this](uint64_t stream) { return stream_position(stream); };
  }
  bool take_mapper_miss() const { return std::exchange(mapper_missed_, false); }

 private:
  const vimo_zu_schema_Config_t* config_ = nullptr;
  schema::SizeContext ctx_;
  bool present_ = false;
  std::vector<vimo_zu_schema_pdu_AudioStreamGroup_t> groups_;
  // (stream, position), sorted by stream once the build is done.
  std::vector<std::pair<uint64_t, uint64_t>> positions_;
  std::vector<uint32_t> low_words_;
  memory::manager::pool::Pool pool_;
  memory::Manager group_manager_;
  schema::BitWriter scratch_;
  mutable bool mapper_missed_ = false;
};

// Writes the access unit of the account's last build into the buffer. 1: no
// data pointer, configuration or group list; 66: a writer fails, or the bits
// written differ from the account's measurement; 47: the buffer is shorter
// than the unit (nothing written). On success the bytes after the unit are
// zero; the buffer's size is not changed.
vimo_ReturnCode_t serialize_access_unit(BitAccount& account, vimo_binary_Buffer_t buffer);

// The 3-bit group type a PDU type is written as.
constexpr uint32_t asg_type(pdu::Type type) { return static_cast<uint32_t>(type); }

}  // namespace vimo::zu::encoder
