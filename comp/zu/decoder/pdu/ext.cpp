/*
 * Fills an element's streams from tracks in the asset table instead of from a PDU. make_controller
 * chooses the controller once, by the track's kind, and each controller's configure later refuses
 * an element whose record or track no longer fits that choice. The pcm controller copies channels
 * into the stream pool and takes a snapshot in build, which claim_streams and configure then use.
 * The vzu controller forwards its steps to a nested controller set, and the no_track one holds
 * only while the track is absent. Tracks are looked up again by id in each step that needs one; no
 * controller keeps a pointer to one.
 */
#include "comp/zu/decoder/pdu/ext.h"

#include <cstring>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::generation::ext {

namespace {

// A description of another record kind gives a null pointer here and so compares as different,
// without an exception.
bool same_record(const ElementDescription& d, const ExtRecord& record) {
  const ExtRecord* r = std::get_if<ExtRecord>(&d);
  return r != nullptr && *r == record;
}

// A missing table counts as a table without the track, so both lead to the no_track controller.
const TrackAsset* find_track(const AssetTable* assets, uint32_t id) {
  return assets != nullptr ? assets->find_asset(id) : nullptr;
}

}  // namespace

UniquePtr<Controller> make_controller(const ExtRecord& record, const AssetTable* assets,
                                      const memory::Manager& manager) {
  const TrackAsset* t = find_track(assets, record.track_id);
  if (t == nullptr) return make_managed_unique<no_track::Controller>(manager, record);
  switch (t->kind) {
    case TrackAsset::kFloatPcm:
      return make_managed_unique<pcm::Controller<0>>(manager, record);
    case TrackAsset::kIntPcm:
      return make_managed_unique<pcm::Controller<1>>(manager, record);
    case TrackAsset::kEmbedded:
      // The manager goes in twice: the first allocates the controller, the second is kept for its
      // nested set.
      return make_managed_unique<vzu::Controller>(manager, record, manager);
    default:
      return {};
  }
}

namespace pcm {

// Null for a track of the other kind as well as for a missing one, so configure, build and bind
// never treat float samples as integers when the track under an id changes kind.
template <uint32_t kKind>
const TrackAsset* Controller<kKind>::track(const AssetTable* assets) const {
  const TrackAsset* t = find_track(assets, record_.track_id);
  return t != nullptr && t->kind == kKind ? t : nullptr;
}

template <uint32_t kKind>
bool Controller<kKind>::configure(const ElementDescription& d, const UnitInfo&, const AssetTable* assets) {
  if (!same_record(d, record_)) return false;
  const TrackAsset* t = track(assets);
  // Only the snapshot's fields are compared; the samples and their number per channel may change
  // from unit to unit without a rebuild.
  return t != nullptr && snapshot_of(*t) == snapshot_;
}

template <uint32_t kKind>
vimo_ReturnCode_t Controller<kKind>::build(const UnitContext& ctx) {
  if (record_.streams.size() != record_.range.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "external track stream list differs from the element's stream range");
  const TrackAsset* t = track(ctx.assets);
  if (t == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "external track of the element missing");
  snapshot_ = snapshot_of(*t);
  // Samples are copied as they are, with no rate conversion, so the track must already run at the
  // unit's rate.
  if (t->sample_rate != ctx.info.sample_rate) return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_SAMPLE_RATE;
  for (uint64_t c : record_.streams)
    if (c >= t->channel_count) return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_CHANNEL_MISSING;
  return VIMO_RC_OK;
}

template <uint32_t kKind>
vimo_ReturnCode_t Controller<kKind>::claim_streams(AssetStore& store, const UnitContext&) {
  for (uint64_t i = record_.range.begin; i < record_.range.end; ++i) {
    StreamEntry* e = store.claim_stream(i, 1);
    if (e == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "external track stream not claimed in the asset store");
    // Read from the snapshot, not from the track, so build has to come first.
    e->flag = snapshot_.lossless != 0 ? 1 : 0;
  }
  return VIMO_RC_OK;
}

template <uint32_t kKind>
vimo_ReturnCode_t Controller<kKind>::copy(const TrackAsset& t, StreamPool& pool, bool skip_missing) const {
  constexpr int32_t kFormat = kKind == 0 ? AudioStream::kFloat : AudioStream::kInt;
  const uint64_t n = record_.range.size();
  // Only a shorter list is refused, because the loop reads just the first n entries; build has
  // already asked for equal sizes.
  if (record_.streams.size() < n)
    return VIMO_FAIL(VIMO_RC_ERROR, "external track stream list shorter than the element's range");
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t c = record_.streams[k];
    // The index must lie within the declared count and also within the pointer list it is about to
    // index.
    if (c >= t.channel_count || c >= t.channels.size())
      return VIMO_FAIL(VIMO_RC_ERROR, "external track channel index beyond the track's channels");
    const void* samples = t.channels[c];
    if (samples == nullptr) {
      if (skip_missing) continue;
      return VIMO_FAIL(VIMO_RC_ERROR, "external track channel without samples");
    }
    // Entry k names the source channel, and its position gives the stream: a range beginning at 4
    // with channels {1, 0} puts channel 1 in stream 4 and channel 0 in stream 5.
    AudioStream* s = pool.claim_zeroed(record_.range.begin + k, t.samples_per_channel, {1, 0},
                                       static_cast<int32_t>(t.bit_depth), 0, kFormat);
    if (s == nullptr || s->format != kFormat || (t.samples_per_channel > 0 && s->data == nullptr))
      return VIMO_FAIL(VIMO_RC_ERROR, "external track stream not claimed with the track's samples");
    s->extra = t.auxiliary;
    s->marker = static_cast<uint8_t>(t.lossless != 0);
    // Float and integer samples both take 4 bytes, so one copy serves both kinds; the byte count
    // is computed in 64 bits.
    std::memcpy(s->data, samples, uint64_t{t.samples_per_channel} * 4);
  }
  return VIMO_RC_OK;
}

// Location and payload go unused, since the samples come from the track. A channel without samples
// is an error here, unlike in describe_streams.
template <uint32_t kKind>
vimo_ReturnCode_t Controller<kKind>::bind(const PduLocation&, const bitstream::Span&, const UnitContext& ctx) {
  const TrackAsset* t = track(ctx.assets);
  if (t == nullptr || ctx.pool == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "external track of the element or the stream pool missing");
  VIMO_RETURN_IF_ERROR(copy(*t, *ctx.pool, false));
  if (ctx.has_resampling()) {
    VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, record_.range, {0, 0, 0, 0, 1, 0, 0, 1}));
  }
  // The length is compared last, so when this code is returned the pool already holds the track's
  // samples.
  if (ctx.info.sample_count != t->samples_per_channel)
    return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_BLOCK_SIZE;
  return VIMO_RC_OK;
}

template <uint32_t kKind>
vimo_ReturnCode_t Controller<kKind>::describe_streams(const UnitContext& ctx) {
  // Looked up without the kind filter, to tell a missing track, for which only the records are
  // written, from one of the other kind, which fails.
  const TrackAsset* t = find_track(ctx.assets, record_.track_id);
  if (t != nullptr) {
    if (t->kind != kKind || ctx.pool == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "external track of another kind, or no stream pool");
    VIMO_RETURN_IF_ERROR(copy(*t, *ctx.pool, true));
  }
  // The records differ from those of bind in handed_over, now 1. They are also not optional here:
  // with an empty table, any non-empty range fails.
  return write_records(ctx.resampling, record_.range, {0, 1, 0, 0, 1, 0, 0, 1});
}

// The members are defined in this source file, so another kind would need its own line here before
// other files could link against it.
template class Controller<0>;
template class Controller<1>;

}  // namespace pcm

namespace vzu {

// The element list is required too, because the callers dereference it without a check of their
// own.
const TrackAsset* Controller::track(const AssetTable* assets) const {
  const TrackAsset* t = find_track(assets, record_.track_id);
  return t != nullptr && t->kind == TrackAsset::kEmbedded && t->elements != nullptr ? t : nullptr;
}

UnitContext Controller::nested_context(const UnitContext& ctx) {
  UnitContext nested = ctx;
  // Each level adds one, which is what lets build stop a cycle. The rest of the context, such as
  // the pool and the record table, is shared with the outer unit.
  nested.nesting = ctx.nesting + 1;
  // An embedded stream's coding groups number its own streams: its
  // contexts stay with its processors.
  nested.scgs = nullptr;
  return nested;
}

bool Controller::configure(const ElementDescription& d, const UnitInfo& info, const AssetTable* assets) {
  if (!same_record(d, record_)) return false;
  const TrackAsset* t = track(assets);
  return t != nullptr && nested_.configure(*t->elements, info, assets);
}

vimo_ReturnCode_t Controller::build(const UnitContext& ctx) {
  const TrackAsset* t = track(ctx.assets);
  // A track that embeds itself, directly or not, would nest without end.
  if (t == nullptr || ctx.nesting + 1 > kMaxNesting)
    return VIMO_FAIL(VIMO_RC_ERROR, "embedded track missing or nested beyond the limit");
  // The constructor discards the result of its own initialize, so this is the call whose failure
  // is reported, before rebuild uses the set.
  VIMO_RETURN_IF_ERROR(nested_.initialize(ctx.manager));
  return nested_.rebuild(*t->elements, nested_context(ctx));
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  return nested_.for_each_process(store, nested_context(ctx));
}

vimo_ReturnCode_t Controller::update(const UnitContext& ctx) { return nested_.for_each_update(nested_context(ctx)); }

vimo_ReturnCode_t Controller::bind(const PduLocation&, const bitstream::Span&, const UnitContext& ctx) {
  const TrackAsset* t = track(ctx.assets);
  if (t == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "embedded track of the element missing");
  // The nested elements' locations refer to the track's own payload, so the outer location and
  // payload are ignored.
  return nested_.bind_processors(*t->elements, t->payload, nested_context(ctx));
}

vimo_ReturnCode_t Controller::describe_streams(const UnitContext& ctx) {
  return nested_.for_each_finish(nested_context(ctx));
}

}  // namespace vzu

namespace no_track {

bool Controller::configure(const ElementDescription& d, const UnitInfo&, const AssetTable* assets) {
  return same_record(d, record_) && find_track(assets, record_.track_id) == nullptr;
}

vimo_ReturnCode_t Controller::build(const UnitContext& ctx) {
  return find_track(ctx.assets, record_.track_id) != nullptr
             ? VIMO_FAIL(VIMO_RC_ERROR, "a track under the id of an element planned without one")
             : VIMO_RC_OK;
}

}  // namespace no_track

}  // namespace vimo::zu::decoder::pdu::generation::ext
