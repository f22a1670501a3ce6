#pragma once
// The protocol data unit: what a coding tool hands the bitstream writer for
// one audio stream group of one block. A PDU knows its type, the audio
// streams it carries, its header fields and how to measure and write its
// payload.
//
// The access unit calls, per PDU: stream_indices (streams must not repeat),
// header with the number of streams of the PDUs before it, payload_bit_size,
// and when writing, write_payload into a fresh writer. write_payload relies on
// what payload_bit_size prepared in the view, and must append exactly the
// bits payload_bit_size reported.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comp/zu/encoder/view.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/pdu_types.h"
#include "comp/zu/schema/size_context.h"
#include "comp/zu/store_keys.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::pdu {

// Maps an audio stream identifier to its position in the access unit.
using StreamIndexMapper = schema::SizeContext::StreamIndexMap;

// The type numbers, also the audio stream group types.
enum class Type : uint32_t { awc = 0, pwc = 1, lfe = 2, pcc = 3, poc = 4, vcc = 5, sasc = 6 };

// A header tagged with its PDU type.
struct HeaderRecord {
  uint32_t tag = 0;
  vimo_zu_schema_pdu_Header_t header{};
};

class Interface {
 public:
  virtual ~Interface() = default;
  // Bits write_payload will append; empty when the payload is inconsistent.
  virtual std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) = 0;
  // True when the whole payload was appended.
  virtual bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) = 0;
  // The header fields tagged with the type; empty when there is no header.
  virtual std::optional<HeaderRecord> header(uint64_t base, const memory::Manager& manager) const = 0;
  virtual std::span<const uint64_t> stream_indices() const = 0;
};

// The part every PDU type shares: the payload and the stream list, and the
// tagging of the header that the concrete class builds in make_header.
template <typename Payload, Type kType, typename Header>
class ProtocolDataUnit : public Interface {
 public:
  static constexpr Type type = kType;

  ProtocolDataUnit(Payload payload, std::span<const uint64_t> streams)
      : payload_(std::move(payload)), streams_(streams.begin(), streams.end()) {}

  std::optional<HeaderRecord> header(uint64_t base, const memory::Manager& manager) const final {
    std::optional<Header> fields = make_header(base, manager);
    if (!fields.has_value()) return std::nullopt;
    HeaderRecord record;
    record.tag = static_cast<uint32_t>(kType);
    static_assert(sizeof(Header) <= sizeof(record.header));
    std::memcpy(&record.header, &*fields, sizeof(Header));
    return record;
  }
  std::span<const uint64_t> stream_indices() const final { return streams_; }
  // The header fields; their range is {base, base + number of streams} for
  // the types that carry streams.
  virtual std::optional<Header> make_header(uint64_t base, const memory::Manager& manager) const = 0;

  const Payload& payload() const { return payload_; }
  // For a PDU nobody else holds (see Recycler): takes the new stream list
  // and hands out the payload to be filled again in place, its lists
  // keeping their storage. The caller sets every field.
  Payload& refill(std::span<const uint64_t> streams) {
    streams_.assign(streams.begin(), streams.end());
    return payload_;
  }

 protected:
  vimo_zu_schema_pdu_AudioStreamIndexRange_t range_from(uint64_t base) const { return {base, base + streams_.size()}; }

 private:
  Payload payload_;
  std::vector<uint64_t> streams_;
};

// The PDUs of earlier blocks, kept for reuse: `take` hands out one that
// nobody else holds any more (a solution, an access unit or a writer still
// holding it keeps it out of reach), else a new one, which is kept too up
// to `kKept` of them. In steady state the kept set covers what is in use and
// a block allocates no PDU. The caller refills what it takes.
template <typename P>
class Recycler {
 public:
  static constexpr std::size_t kKept = 16;

  template <typename... Args>
  std::shared_ptr<P> take(Args&&... make_args) {
    for (const std::shared_ptr<P>& held : kept_) {
      if (held.use_count() == 1) return held;
    }
    std::shared_ptr<P> made = std::make_shared<P>(std::forward<Args>(make_args)...);
    if (kept_.size() < kKept) kept_.push_back(made);
    return made;
  }
  std::size_t kept() const { return kept_.size(); }

 private:
  std::vector<std::shared_ptr<P>> kept_;
};

// The key under which a PDU keeps an entropy coder in the view: the name's
// FNV-1a hash plus 0x9e3779b9, then every component mixed in order (64-bit
// components hash eight bytes, 32-bit ones four, a flag counts as 64-bit).
template <std::integral... Components>
constexpr uint64_t coder_key(std::string_view name, Components... components) {
  uint64_t key = fnv1a(name) + uint64_t{0x9e3779b9u};
  ((key = combine_key(
        key, static_cast<std::conditional_t<std::is_same_v<Components, bool>, uint64_t, Components>>(components))),
   ...);
  return key;
}

// After a successful measurement on a traced view, a coding PDU adds one
// record to `table` ("waveform_coding_pdu", "pcc", "poc"): the encoder record
// it belongs to and its asset id; the caller adds its per-stream entries.
// Null, and nothing stored, when tracing is off; the table's name is only
// made a string then, so an untraced measurement allocates nothing here.
inline view::TraceRecord* append_pdu_trace(view::View& view, std::string_view table, uint64_t asset_id) {
  if (!view.tracing) return nullptr;
  const uint64_t encoder_id = view.last_trace_index("encoder");
  view::TraceRecord& record = view.append_trace(std::string(table));
  record.set("encoder_id", encoder_id);
  record.set("asset_id", asset_id);
  return &record;
}

}  // namespace vimo::zu::encoder::pdu
