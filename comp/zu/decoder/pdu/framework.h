#pragma once
// The PDU controllers and processors of the decoder. Every element of a
// configuration (one PDU per access unit, or one external track) gets a
// controller; while the element is needed the controller holds a processor
// that reads the element's PDU of each unit and turns it into streams.
//
// Calling order: a controller set is rebuilt per configuration (`build` on
// each new controller), `claim_streams` registers the streams a plan can use,
// `update` creates or drops processors by what the plan needs, `configure`
// checks every unit's element against its controller before `bind` reads and
// runs the PDU, and `describe_streams` hands the streams to the rendering step.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/render/timing.h"
#include "comp/zu/decoder/sasc/scg_context.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/decoder/tables.h"
#include "core/std/debug_check.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::decoder::context {
class ScgContexts;
}

namespace vimo::zu::decoder::pdu {

// Stream indexes [begin, end) of an element in the unit's stream table.
struct StreamRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t size() const { return end > begin ? end - begin : 0; }
  friend bool operator==(const StreamRange&, const StreamRange&) = default;
};

// The records an element description holds, one per PDU kind; the variant
// index is the kind (0 awc ... 6 sasc, 7 external track).
struct AwcRecord {
  StreamRange range;
  uint32_t is_lossless = 0;
  uint32_t resample_factor = 1;
  friend bool operator==(const AwcRecord&, const AwcRecord&) = default;
};
struct PwcRecord {
  StreamRange range;
  friend bool operator==(const PwcRecord&, const PwcRecord&) = default;
};
struct LfeRecord {
  StreamRange range;
  std::optional<uint32_t> factor;  // the explicit factor, when the header carries one
  friend bool operator==(const LfeRecord&, const LfeRecord&) = default;
};
struct PccRecord {
  StreamRange range;
  std::array<uint32_t, 3> values{};
  friend bool operator==(const PccRecord&, const PccRecord&) = default;
};
struct PocRecord {
  StreamRange range;
  std::array<uint32_t, 2> values{};
  std::vector<uint32_t> list;
  friend bool operator==(const PocRecord&, const PocRecord&) = default;
};
struct VccRecord {
  StreamRange range;
  uint32_t bed = 0;
  uint32_t restored_variant = 0;  // the variant rebuilt from the carrier
  uint32_t carrier_variant = 0;
  uint32_t rate_divisor = 0;  // 1, 2 or 4
  friend bool operator==(const VccRecord&, const VccRecord&) = default;
};
struct SascRecord {
  StreamRange range;
  uint32_t element_kind = 0;
  std::vector<uint32_t> element_words;
  std::array<uint32_t, 2> values{};
  std::vector<std::vector<std::optional<uint64_t>>> programs;
  std::vector<uint32_t> program_words;
  friend bool operator==(const SascRecord&, const SascRecord&) = default;
};
struct ExtRecord {
  StreamRange range;
  uint32_t track_id = 0;
  std::vector<uint64_t> streams;  // entry k: the track channel of stream begin + k
  friend bool operator==(const ExtRecord&, const ExtRecord&) = default;
};

using ElementDescription =
    std::variant<AwcRecord, PwcRecord, LfeRecord, PccRecord, PocRecord, VccRecord, SascRecord, ExtRecord>;

StreamRange range_of(const ElementDescription& d);

// Where an element's PDU lies in a unit: tag 1 with the payload's first bit,
// any other tag when the unit carries none.
struct PduLocation {
  static constexpr uint32_t kBitPosition = 1;
  uint32_t tag = 0;
  uint64_t bit_position = 0;
};

struct Element {
  ElementDescription description;
  PduLocation location;
};

// The values a processor takes from the unit.
struct UnitInfo {
  uint32_t sample_rate = 0;
  uint8_t bit_depth = 0;
  uint32_t sample_count = 0;
};

// How the rendering step finds a stream: seven words and a present flag.
struct ResamplingRecord {
  uint32_t transform = 0;
  uint32_t handed_over = 0;  // 1 when written by describe_streams, 0 while decoding
  int32_t window_offset = 0;
  uint32_t window_length = 0;
  uint32_t resample_factor = 0;
  uint32_t offset = 0;
  uint32_t channel_mask = 0;
  uint8_t present = 0;
  friend bool operator==(const ResamplingRecord&, const ResamplingRecord&) = default;
};

// Everything the controllers of one unit step see.
struct UnitContext {
  const vimo_zu_schema_Config_t* config = nullptr;  // the unit's configuration, when known
  UnitInfo info;
  memory::Manager manager;  // processors and their buffers
  const AssetTable* assets = nullptr;
  AssetStore* store = nullptr;             // the planned streams (is_silent reads them)
  StreamPool* pool = nullptr;              // where generation processors write
  std::span<ResamplingRecord> resampling;  // none when data() is null
  uint32_t nesting = 0;                    // embedded tracks above this set
  // The shared lossy synthesis table; a lossy processor builds its own
  // without one.
  SharedPtr<lossy::synthesizer::Table> lossy_table;
  // The shared table of the parametric (pcc, poc) transforms; their
  // processors build their own without one.
  SharedPtr<pxc::Table> pxc_table;
  // Set when decoding continues a stream (its first block then needs no
  // start-up repair); at the closing step, set when another configuration
  // takes the stream over seamlessly.
  uint8_t continuation = 0;
  // Set while a plan that takes a running stream over at a seamless switch
  // makes its processors: the parametric cores start from the carrier's
  // static upmix, silent before the switch. A lossy stream still repairs its
  // first block, which makes it silent before the switch too: nothing here
  // cross-fades it with the old stream's tail.
  uint8_t seamless = 0;
  // The coding groups' mixing plans, which lossy processors re-apply to
  // their spectra (marking the steps they took over).
  std::span<std::vector<context::PlanStep>* const> scg_plans;
  // Where a plan's sasc processors make their coding-group contexts (the
  // plan keeps them beside the processors); a processor makes one of its
  // own without.
  context::ScgContexts* scgs = nullptr;
  // The rendering step's stream positions, by stream, when it keeps them:
  // streams a sasc processor puts back at the full rate get theirs rescaled.
  std::span<sasc::sample_rate::Ratio> positions;
  bool has_resampling() const { return resampling.data() != nullptr; }
};

// Writes `record` (present flag set) for every stream of the range; 1 when
// an index lies beyond the table.
vimo_ReturnCode_t write_records(std::span<ResamplingRecord> table, StreamRange range, ResamplingRecord record);

class Processor {
 public:
  virtual ~Processor() = default;
  // Reads the element's PDU into the processor's payload slot.
  virtual vimo_ReturnCode_t read(bitstream::Reader& reader, const UnitContext& ctx) = 0;
  // Executes the held payload.
  virtual vimo_ReturnCode_t run(const UnitContext& ctx) = 0;
  // Hands the processor's streams to the rendering step.
  virtual vimo_ReturnCode_t describe_streams(const UnitContext&) { return VIMO_RC_OK; }
};

// The payload a processor holds from its reading to its execution.
template <typename Payload>
struct HeldPayload {
  Payload value{};
  bool has_value = false;
};

// Hands a payload just read over to the holder: it replaces the held one,
// whose storage goes back to `source` for the next read, so that both keep
// their storage from unit to unit.
template <typename Payload>
void move_payload(HeldPayload<Payload>& destination, Payload&& source) noexcept {
  static_assert(std::is_nothrow_swappable_v<Payload>);
  using std::swap;
  swap(destination.value, source);
  destination.has_value = true;
}

// The payload slot every tool shares. P supplies
//   bool deserialize(bitstream::Reader&, const UnitContext&, Payload&)
//   vimo_ReturnCode_t execute(Payload&, const UnitContext&)
// and may declare `static constexpr bool kConsumesPayload = true` when its
// execute takes the payload's content whatever the result: the payload is
// then no longer held after a failed execute either. A payload is read into
// a slot of its own, so a failed read keeps the held one.
template <typename P, typename Payload, uint32_t kId, typename Header>
class Processor_CRTP : public Processor {
 public:
  static constexpr uint32_t id = kId;
  using header_type = Header;

  vimo_ReturnCode_t read(bitstream::Reader& reader, const UnitContext& ctx) final {
    if (!static_cast<P*>(this)->deserialize(reader, ctx, read_))
      return VIMO_FAIL(VIMO_RC_ERROR, "PDU payload refused by its reader");
    move_payload(held_, std::move(read_));
    return VIMO_RC_OK;
  }
  vimo_ReturnCode_t run(const UnitContext& ctx) final {
    if (!held_.has_value) return VIMO_FAIL(VIMO_RC_ERROR, "PDU run without a payload read");
    const vimo_ReturnCode_t rc = static_cast<P*>(this)->execute(held_.value, ctx);
    if (rc != VIMO_RC_OK && !consumes_payload()) return rc;
    // Released: the next read starts from this payload's storage (and
    // content), as a reader that keeps values from unit to unit expects.
    held_.has_value = false;
    using std::swap;
    swap(read_, held_.value);
    return rc;
  }
  bool has_payload() const { return held_.has_value; }
  const Payload* payload() const { return held_.has_value ? &held_.value : nullptr; }

 private:
  static constexpr bool consumes_payload() {
    if constexpr (requires { P::kConsumesPayload; })
      return P::kConsumesPayload;
    else
      return false;
  }

  Payload read_{};
  HeldPayload<Payload> held_;
};

class Controller {
 public:
  virtual ~Controller() = default;
  // True when the element still describes this controller's element.
  virtual bool configure(const ElementDescription& d, const UnitInfo& info, const AssetTable* assets) = 0;
  // Once, right after creation.
  virtual vimo_ReturnCode_t build(const UnitContext& ctx) = 0;
  // Claims the element's streams in the plan's store.
  virtual vimo_ReturnCode_t claim_streams(AssetStore& store, const UnitContext& ctx) = 0;
  // Creates or drops the processor by whether the plan needs the element.
  virtual vimo_ReturnCode_t update(const UnitContext& ctx) = 0;
  // Reads and runs the element's PDU of one unit.
  virtual vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload,
                                 const UnitContext& ctx) = 0;
  virtual vimo_ReturnCode_t describe_streams(const UnitContext& ctx) = 0;
  virtual void clear() = 0;
};

// True when no stream of the range is marked as needed in the plan (also
// for a range beyond the table).
bool is_silent(StreamRange range, std::span<const StreamEntry> streams);

// A reader over the PDU at `location`: the span must carry the zero tail and
// the position must lie within its bits. False otherwise.
[[nodiscard]] bool open_pdu_reader(const PduLocation& location, const bitstream::Span& payload,
                                   bitstream::Reader& reader);

// Everything but `claim_streams` and the processor factory. C supplies
//   UniquePtr<Processor> make_processor(const UnitContext&)
//   vimo_ReturnCode_t claim_streams(AssetStore&, const UnitContext&)
// and may hide `same` to compare records its own way, and `needed` to decide
// by something other than its own streams whether the plan needs the
// element.
template <typename C, typename Record>
class Controller_CRTP : public Controller {
 public:
  explicit Controller_CRTP(Record record) : record_(std::move(record)) {}

  bool configure(const ElementDescription& d, const UnitInfo&, const AssetTable*) override {
    const Record* r = std::get_if<Record>(&d);
    return r != nullptr && C::same(*r, record_);
  }
  vimo_ReturnCode_t build(const UnitContext&) override { return VIMO_RC_OK; }
  // Drops the processor of an element the plan does not need, makes one for
  // an element it needs (afresh when the one it has no longer fits the
  // plan); 1 when that cannot be made, or the check's failure.
  vimo_ReturnCode_t update(const UnitContext& ctx) override {
    bool needed = false;
    VIMO_RETURN_IF_ERROR(static_cast<C*>(this)->needed(ctx, needed));
    if (!needed) {
      processor_.reset();
      return VIMO_RC_OK;
    }
    if (processor_ && static_cast<const C*>(this)->fits(ctx)) return VIMO_RC_OK;
    processor_.reset();
    processor_ = static_cast<C*>(this)->make_processor(ctx);
    return processor_ ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "PDU processor not made for the element");
  }
  vimo_ReturnCode_t bind(const PduLocation& location, const bitstream::Span& payload, const UnitContext& ctx) override {
    if (!processor_) return VIMO_RC_OK;
    bitstream::Reader reader;
    if (!open_pdu_reader(location, payload, reader))
      return VIMO_FAIL(VIMO_RC_ERROR, "PDU location outside the unit's payload");
    VIMO_RETURN_IF_ERROR(processor_->read(reader, ctx));
    return processor_->run(ctx);
  }
  vimo_ReturnCode_t describe_streams(const UnitContext& ctx) override {
    return processor_ ? processor_->describe_streams(ctx) : VIMO_RC_OK;
  }
  void clear() override { processor_.reset(); }

  // Needed while the plan uses a stream of the element's own range.
  vimo_ReturnCode_t needed(const UnitContext& ctx, bool& out) const {
    out = ctx.store != nullptr && !is_silent(record_.range, ctx.store->streams());
    return VIMO_RC_OK;
  }
  static bool same(const Record& a, const Record& b) { return a == b; }
  const Record& record() const { return record_; }
  Processor* processor() const { return processor_.get(); }
  // Whether the processor made for an earlier plan serves this one.
  bool fits(const UnitContext&) const { return true; }

 protected:
  // A processor P of the record, allocated through the unit's manager and
  // initialised for the plan; empty when either fails.
  template <typename P>
  UniquePtr<P> make_initialized(const UnitContext& ctx) const {
    UniquePtr<P> p = make_managed_unique<P>(ctx.manager, record_);
    if (!p || p->initialize(ctx) != VIMO_RC_OK) return {};
    return p;
  }

  Record record_;
  UniquePtr<Processor> processor_;
};

// The controller of a description: kinds with a tool of their own are
// allocated through `manager`; kind 7 goes to the external-track factory.
// Empty for a missing description, a kind without a tool or a failed
// allocation.
UniquePtr<Controller> make_controller(const ElementDescription* d, const AssetTable* assets,
                                      const memory::Manager& manager);

}  // namespace vimo::zu::decoder::pdu
