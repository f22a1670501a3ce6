/*
 * Describes one audio stream group as a record with two independent selectors. asg_type decides
 * which member of the header union is live, and the tag inside payload decides whether the coded
 * bits are stored here or located by position. The sasc header nests a third tagged union for its
 * element. The unions do not record their live member, so code that fills a record has to set each
 * tag together with its member, and readers look at the tag first.
 */
#pragma once
// The audio stream group of an access unit and the header of every PDU type.
// Every header begins with the range of stream positions the group covers
// (`last` one past its final stream); positions count the streams of the
// access unit in the order of its groups.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "core/std/records.h"

// A half-open range: first 3 and last 5 cover positions 3 and 4. The count is last - first, and
// equal values mean no streams. Both fields are unsigned, so the subtraction needs last >= first
// or it wraps to a huge count.
typedef struct vimo_zu_schema_pdu_AudioStreamIndexRange_ {
  uint64_t first;
  uint64_t last;
} vimo_zu_schema_pdu_AudioStreamIndexRange_t;

typedef struct vimo_zu_schema_pdu_awc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  vimo_bool_t is_lossless;
  uint32_t resample_factor;  // 1, 2 or 4
} vimo_zu_schema_pdu_awc_Header_t;

typedef struct vimo_zu_schema_pdu_pwc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
} vimo_zu_schema_pdu_pwc_Header_t;

typedef struct vimo_zu_schema_pdu_lfe_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  // Test this before using resample_factor, whose listed values apply only when the flag is set.
  vimo_bool_t non_default_resample_factor;
  uint32_t resample_factor;  // 40, 80, 160, 320 or 640 when the flag is set
} vimo_zu_schema_pdu_lfe_Header_t;

typedef struct vimo_zu_schema_pdu_pcc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  uint32_t bed_idx;
  uint32_t original_variant;
  uint32_t carrier_variant;
} vimo_zu_schema_pdu_pcc_Header_t;

typedef struct vimo_zu_schema_pdu_poc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  uint32_t bed_idx;
  uint32_t variant;
} vimo_zu_schema_pdu_poc_Header_t;

typedef struct vimo_zu_schema_pdu_vcc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  uint32_t bed_idx;
  uint32_t original_variant;
  uint32_t carrier_variant;
  uint32_t resample_factor;  // 1, 2 or 4
} vimo_zu_schema_pdu_vcc_Header_t;

typedef struct vimo_zu_schema_pdu_sasc_ObjectGroupInfo_ {
  uint32_t schema_idx;
} vimo_zu_schema_pdu_sasc_ObjectGroupInfo_t;

typedef struct vimo_zu_schema_pdu_sasc_ChannelBedInfo_ {
  uint32_t schema_idx;
  uint32_t variant;
  vimo_bool_t skip_lfe;
  vimo::Vector<uint32_t> linked_object_group_idxs;
} vimo_zu_schema_pdu_sasc_ChannelBedInfo_t;

typedef struct vimo_zu_schema_pdu_sasc_AmbisonicsBedInfo_ {
  uint32_t schema_idx;
} vimo_zu_schema_pdu_sasc_AmbisonicsBedInfo_t;

typedef enum vimo_zu_schema_pdu_sasc_ElementTag_ {
  VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup = 0,
  VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed = 1,
  VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed = 2,
} vimo_zu_schema_pdu_sasc_ElementTag_t;

typedef struct vimo_zu_schema_pdu_sasc_ElementDescription_ {
  // Holds a vimo_zu_schema_pdu_sasc_ElementTag_t value, so 1 makes channel_bed the live member.
  // The field is a plain uint32_t, and its type does not keep out numbers above 2.
  uint32_t tag;
  union {
    vimo_zu_schema_pdu_sasc_ObjectGroupInfo_t object_group;
    vimo_zu_schema_pdu_sasc_ChannelBedInfo_t channel_bed;
    vimo_zu_schema_pdu_sasc_AmbisonicsBedInfo_t ambisonics_bed;
  };
} vimo_zu_schema_pdu_sasc_ElementDescription_t;

typedef struct vimo_zu_schema_pdu_sasc_UpsampleLevel_ {
  uint32_t factor;
  // An entry can be absent, so check each Optional before reading its number.
  vimo::Vector<vimo::Optional<uint64_t>> streams;
} vimo_zu_schema_pdu_sasc_UpsampleLevel_t;

typedef struct vimo_zu_schema_pdu_sasc_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  vimo_zu_schema_pdu_sasc_ElementDescription_t element;
  uint32_t downsample_factor;  // 1, 2 or 4
  vimo_bool_t process_scg;
  // The second template argument bounds this at two levels.
  vimo::StaticVector<vimo_zu_schema_pdu_sasc_UpsampleLevel_t, 2> upsample_info;
} vimo_zu_schema_pdu_sasc_Header_t;

typedef struct vimo_zu_schema_pdu_ext_Header_ {
  vimo_zu_schema_pdu_AudioStreamIndexRange_t audio_stream_idx_range;
  uint32_t track_id;
  // A range from 4 to 7 goes with three values.
  vimo::Vector<int32_t> values;  // one per stream of the range
} vimo_zu_schema_pdu_ext_Header_t;

// These numbers are stored in asg_type and follow the member order of vimo_zu_schema_pdu_Header_t.
// A new type needs both a number here and a member there.
typedef enum vimo_zu_schema_pdu_AsgType_ {
  VIMO_ZU_SCHEMA_PDU_ASG_awc = 0,
  VIMO_ZU_SCHEMA_PDU_ASG_pwc = 1,
  VIMO_ZU_SCHEMA_PDU_ASG_lfe = 2,
  VIMO_ZU_SCHEMA_PDU_ASG_pcc = 3,
  VIMO_ZU_SCHEMA_PDU_ASG_poc = 4,
  VIMO_ZU_SCHEMA_PDU_ASG_vcc = 5,
  VIMO_ZU_SCHEMA_PDU_ASG_sasc = 6,
  VIMO_ZU_SCHEMA_PDU_ASG_ext = 7,
} vimo_zu_schema_pdu_AsgType_t;

typedef union vimo_zu_schema_pdu_Header_ {
  vimo_zu_schema_pdu_awc_Header_t awc;
  vimo_zu_schema_pdu_pwc_Header_t pwc;
  vimo_zu_schema_pdu_lfe_Header_t lfe;
  vimo_zu_schema_pdu_pcc_Header_t pcc;
  vimo_zu_schema_pdu_poc_Header_t poc;
  vimo_zu_schema_pdu_vcc_Header_t vcc;
  vimo_zu_schema_pdu_sasc_Header_t sasc;
  vimo_zu_schema_pdu_ext_Header_t ext;
} vimo_zu_schema_pdu_Header_t;

typedef enum vimo_zu_schema_pdu_PayloadTag_ {
  VIMO_ZU_SCHEMA_PDU_PAYLOAD_Bytes = 0,
  VIMO_ZU_SCHEMA_PDU_PAYLOAD_BitPosition = 1,
} vimo_zu_schema_pdu_PayloadTag_t;

typedef struct vimo_zu_schema_pdu_AudioStreamGroup_ {
  uint32_t asg_type;  // 0 to 7, also selects the header
  vimo_zu_schema_pdu_Header_t header;
  // Counts bits, not bytes: 13 bits take ceil(13 / 8) = 2 bytes, and 3 bits of the second byte are
  // outside the payload.
  uint64_t payload_size;  // bits
  struct {
    // A vimo_zu_schema_pdu_PayloadTag_t value: 0 makes bytes live, 1 makes bit_position live.
    uint32_t tag;
    union {
      vimo::Vector<uint8_t> bytes;  // ceil(payload_size / 8) bytes
      uint64_t bit_position;        // inside a received unit
    };
  } payload;
} vimo_zu_schema_pdu_AudioStreamGroup_t;
