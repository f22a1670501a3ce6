#pragma once
// Elements whose streams travel beside the access unit as external tracks:
// PCM tracks copied into the unit's streams, embedded Zu tracks decoded by a
// nested controller set, and a stand-in for a track the caller did not
// supply. These controllers have no processor.

#include <cstdint>

#include "comp/zu/decoder/pdu/controller_set.h"
#include "comp/zu/decoder/pdu/framework.h"

namespace vimo::zu::decoder::pdu::generation::ext {

// The controller of an external-track element by the kind of its track.
UniquePtr<Controller> make_controller(const ExtRecord& record, const AssetTable* assets,
                                      const memory::Manager& manager);

namespace pcm {

// kKind 0: float samples; 1: 32-bit integer samples.
template <uint32_t kKind>
class Controller final : public pdu::Controller {
 public:
  explicit Controller(ExtRecord record) : record_(std::move(record)) {}

  bool configure(const ElementDescription& d, const UnitInfo& info, const AssetTable* assets) override;
  vimo_ReturnCode_t build(const UnitContext& ctx) override;
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  vimo_ReturnCode_t update(const UnitContext&) override { return VIMO_RC_OK; }
  vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload, const UnitContext& ctx) override;
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;
  void clear() override {}

 private:
  struct Snapshot {
    uint32_t bit_depth = 0;
    uint32_t channel_count = 0;
    uint32_t sample_rate = 0;
    uint64_t auxiliary = 0;
    uint32_t lossless = 0;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  static Snapshot snapshot_of(const TrackAsset& t) {
    return {t.bit_depth, t.channel_count, t.sample_rate, t.auxiliary, t.lossless};
  }
  const TrackAsset* track(const AssetTable* assets) const;
  // Claims and fills the element's streams from the track; a null channel
  // fails, or is skipped when `skip_missing`.
  vimo_ReturnCode_t copy(const TrackAsset& t, StreamPool& pool, bool skip_missing) const;

  ExtRecord record_;
  Snapshot snapshot_;
};

}  // namespace pcm

namespace vzu {

class Controller final : public pdu::Controller {
 public:
  explicit Controller(ExtRecord record, memory::Manager manager) : record_(std::move(record)) {
    (void)nested_.initialize(std::move(manager));
  }

  bool configure(const ElementDescription& d, const UnitInfo& info, const AssetTable* assets) override;
  vimo_ReturnCode_t build(const UnitContext& ctx) override;
  vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) override;
  vimo_ReturnCode_t update(const UnitContext& ctx) override;
  vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload, const UnitContext& ctx) override;
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override;
  void clear() override { nested_.clear(); }

  const ControllerSet& nested() const { return nested_; }

 private:
  const TrackAsset* track(const AssetTable* assets) const;
  static UnitContext nested_context(const UnitContext& ctx);

  ExtRecord record_;
  ControllerSet nested_;
};

}  // namespace vzu

namespace no_track {

class Controller final : public pdu::Controller {
 public:
  explicit Controller(ExtRecord record) : record_(std::move(record)) {}

  bool configure(const ElementDescription& d, const UnitInfo& info, const AssetTable* assets) override;
  vimo_ReturnCode_t build(const UnitContext& ctx) override;
  vimo_ReturnCode_t claim_streams(AssetStore&, const UnitContext&) override { return VIMO_RC_OK; }
  vimo_ReturnCode_t update(const UnitContext&) override { return VIMO_RC_OK; }
  vimo_ReturnCode_t bind(const PduLocation&, const bitstream::Span&, const UnitContext&) override { return VIMO_RC_OK; }
  vimo_ReturnCode_t describe_streams(const UnitContext&) override { return VIMO_RC_OK; }
  void clear() override {}

 private:
  ExtRecord record_;
};

}  // namespace no_track

}  // namespace vimo::zu::decoder::pdu::generation::ext
