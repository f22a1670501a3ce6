#pragma once

// Configuration records of the VimoCodec task types.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/std/types.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/spec_base.h"

namespace vimo::v3denc::v1::task::spec {

namespace vc {
// Which stream of a block carries which channel of a VimoCodec bed.
struct StreamChannel {
  uint64_t stream_ix = 0;
  vimo_channel_Id_t channel_id = VIMO_CHANNEL_ID_LEFT;
};
struct Decode {
  StreamIxs input_stream_ixs;
  StreamIxs output_stream_ixs;  // the active streams of the output block
  uint32_t sample_rate = 0;
  uint32_t block_size = 0;  // every input block is exactly this long
  uint32_t carrier_layout = 0;
  std::vector<StreamChannel> carrier_channels;   // input stream -> carrier channel
  uint32_t original_layout = 0;                  // what the content must restore to
  std::vector<StreamChannel> original_channels;  // restored channel -> output stream
  bool decode_backs = true;
  uint32_t reference = 0;   // bed that the produced bed updates name
  uint32_t variant_id = 0;  // that bed's variant
  std::shared_ptr<msg::Receiver::Connection> receiver;
};
struct DecodeAudioBlockOutput {};
struct Decompose {
  uint32_t original_layout = 0;  // the layout the production metadata says the carrier hides
  uint32_t carrier_layout = 0;   // a subset of original_layout
  StreamIxs original_stream_ixs;
  StreamIxs carrier_stream_ixs;  // the active streams of the output mix
  std::vector<StreamChannel> original_channels;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  std::shared_ptr<msg::Receiver::Connection> receiver;
};
struct Encode {
  uint32_t original_layout = 0;
  StreamIxs carrier_stream_ixs;  // the active streams of the output mix
  uint32_t sample_rate = 0;
  uint32_t block_size = 0;
  std::vector<StreamChannel> original_channels;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  uint64_t bed_ix = 0;         // the bed of the Zu configuration that carries the VimoCodec layout
  uint8_t native_content = 0;  // handed to the unit encoder as its native-content option
  int32_t quality = 0;         // the unit encoder's quality setting
};
struct EncodeBitstreamOutput {};
struct EncodeMixOutput {};
struct Serialize {
  std::vector<StreamChannel> original_channels;  // sorted by stream, then channel, at configure
  StreamIxs carrier_stream_ixs;
  StreamIxs original_stream_ixs;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  uint64_t bed_ix = 0;
  uint32_t subblock_count = 1;
};
struct UnitBlockMetadataOutput {};
}  // namespace vc

}  // namespace vimo::v3denc::v1::task::spec

namespace vimo::v3denc::v1::task {
template <>
struct SpecAt<0> {
  using type = spec::vc::Decode;
};
template <>
struct SpecAt<1> {
  using type = spec::vc::DecodeAudioBlockOutput;
};
template <>
struct SpecAt<2> {
  using type = spec::vc::Decompose;
};
template <>
struct SpecAt<3> {
  using type = spec::vc::Encode;
};
template <>
struct SpecAt<4> {
  using type = spec::vc::EncodeBitstreamOutput;
};
template <>
struct SpecAt<5> {
  using type = spec::vc::EncodeMixOutput;
};
template <>
struct SpecAt<6> {
  using type = spec::vc::Serialize;
};
template <>
struct SpecAt<7> {
  using type = spec::vc::UnitBlockMetadataOutput;
};
}  // namespace vimo::v3denc::v1::task
