/*
 * Works out how many bits a block of 32-bit numbers takes, remembers that size under the block's
 * key and later appends the bits. A facade's configure folds the numbers, techniques and groups
 * into a fingerprint; encode stamps its choices with it, and write compares that stamp before
 * appending. The table keeps facades under one recursive lock and sizes in shards with their own
 * locks, where an entry that is not ready marks a key some thread is coding. The order for a block
 * is therefore configure, encode (directly or through cached_bit_size), then write.
 */
#include "comp/zu/ldc/facade.h"

#include <algorithm>
#include <cstring>

#include "core/std/vector_clones.h"

namespace vimo::zu::ldc {

namespace {

typedef uint32_t FingerprintLanes __attribute__((vector_size(32)));

constexpr uint64_t kFingerprintVectors = 4;
// 4 vectors of 32 bytes over 4-byte lanes make 32 lanes, so whole blocks are 32 values long.
constexpr uint64_t kFingerprintLanes = kFingerprintVectors * sizeof(FingerprintLanes) / sizeof(uint32_t);

// The values of a list a multiple of kFingerprintLanes long, a value to each of kFingerprintLanes
// lanes in turn, each lane a chain of xor and multiply by the 32-bit FNV
// prime from a seed of its own: four vectors of eight lanes in flight,
// where one 64-bit chain waited on each multiplication in turn. A change of
// any value changes its lane (each step is one-to-one in the lane), and so
// the fingerprint the lanes are added to.
VIMO_INTEGER_CLONES void fingerprint_lanes(const int32_t* values, uint64_t n, uint32_t (&out)[kFingerprintLanes]) {
  constexpr uint32_t kPrime = 0x01000193u;
  FingerprintLanes lanes[kFingerprintVectors];
  // Different seeds keep lanes that receive equal values from ending up equal.
  for (uint64_t l = 0; l < kFingerprintLanes; ++l)
    lanes[l / 8][l % 8] = 0x811c9dc5u + static_cast<uint32_t>(l) * 0x9e3779b9u;
  // Each pass reads 32 values, so an n that is no multiple of 32 would read past the end.
  for (uint64_t i = 0; i < n; i += kFingerprintLanes) {
#pragma GCC unroll 4
    for (uint64_t v = 0; v < kFingerprintVectors; ++v) {
      FingerprintLanes x;
      // Copying instead of casting the pointer lets a row start at any element, without 32-byte
      // alignment.
      std::memcpy(&x, values + i + 8 * v, sizeof x);
      lanes[v] = (lanes[v] ^ x) * kPrime;
    }
  }
  std::memcpy(out, lanes, sizeof out);
}

}  // namespace

void Fingerprint::add_values(std::span<const int32_t> values) {
  // The length goes in first, so that the rows {1, 2}, {3} and {1}, {2, 3} feed different
  // sequences.
  add(values.size());
  // For 70 values whole is 64: two passes through the lanes, then six values added singly.
  const uint64_t whole = values.size() / kFingerprintLanes * kFingerprintLanes;
  if (whole != 0) {
    uint32_t lanes[kFingerprintLanes];
    fingerprint_lanes(values.data(), whole, lanes);
    for (uint64_t l = 0; l < kFingerprintLanes; l += 2) add(uint64_t{lanes[l]} | uint64_t{lanes[l + 1]} << 32);
  }
  // Going through uint32_t avoids sign extension: -1 is added as 0xffffffff.
  for (uint64_t i = whole; i < values.size(); ++i) add(static_cast<uint32_t>(values[i]));
}

void Fingerprint::add_techniques(const Techniques& t) {
  uint64_t packed = 0;
  // One bit per flag, and any nonzero flag counts as 1: with only flags 0 and 2 set, packed is 5.
  for (uint64_t i = 0; i < t.flags.size(); ++i) packed |= uint64_t{t.flags[i] != 0} << i;
  add(packed);
  add(t.mode);
}

FacadeTable::Facade* FacadeTable::find_facade(uint64_t key) const {
  // ready_facade calls this while it already holds the lock, which works only because the mutex is
  // recursive.
  std::lock_guard lock(facade_mutex_);
  const auto it = facades_.find(key);
  return it == facades_.end() ? nullptr : it->second.get();
}

FacadeTable::Facade* FacadeTable::lock_lookup(uint64_t key) {
  std::lock_guard lock(facade_mutex_);
  return facades_[key].get();
}

FacadeTable::Facade* FacadeTable::insert_facade(uint64_t key, std::unique_ptr<Facade> facade) {
  std::lock_guard lock(facade_mutex_);
  auto& slot = facades_[key];
  // The facade already in place wins, and the one passed in is destroyed with its argument.
  // Pointers handed out for the key stay valid.
  if (slot == nullptr) slot = std::move(facade);
  return slot.get();
}

bool FacadeTable::erase_facade(uint64_t key) {
  std::lock_guard lock(facade_mutex_);
  return facades_.erase(key) != 0;
}

uint64_t FacadeTable::facade_count() const {
  std::lock_guard lock(facade_mutex_);
  uint64_t n = 0;
  // lock_lookup can leave empty entries behind, so the map's own size would count too many.
  for (const auto& [key, facade] : facades_) n += facade != nullptr;
  return n;
}

// The first caller to miss a key claims it with an entry that is not ready, codes it without the
// lock, then publishes the size or withdraws the claim. Callers arriving meanwhile sleep on the
// shard's condition and judge the entry afresh after each wake-up.
std::optional<uint64_t> FacadeTable::cached_bit_size(uint64_t key, uint64_t fingerprint) {
  Shard& shard = shard_(key);
  {
    std::unique_lock lock(shard.mutex);
    for (;;) {
      auto it = shard.entries.find(key);
      if (it == shard.entries.end()) {
        shard.entries.emplace(key, Entry{0, fingerprint, false});
        break;
      }
      if (!it->second.ready) {
        // Another thread is coding this key; its result is ours when it was
        // coded for the same input.
        shard.coded.wait(lock);
        // The search starts over because the entry may have changed or gone during the wait. If
        // the coder failed, the key is absent and this thread claims it.
        continue;
      }
      if (it->second.fingerprint == fingerprint) return it->second.bits;
      it->second = Entry{0, fingerprint, false};  // measured for other input: code again
      break;
    }
  }
  // This thread codes the key; the size lock is not held meanwhile.
  Facade* facade = lock_lookup(key);
  uint64_t bits = 0;
  // The facade must be bound to the very input the caller asked about; a size coded for another
  // binding would be stored under the wrong fingerprint.
  const bool ok = facade != nullptr && facade->fingerprint() == fingerprint && facade->encode(bits);
  {
    std::lock_guard lock(shard.mutex);
    // On failure the claim has to go, or later callers would wait for a result that nobody is
    // producing.
    if (ok)
      shard.entries[key] = Entry{bits, fingerprint, true};
    else
      shard.entries.erase(key);
  }
  // Waiters for different keys of the shard share this condition, so waking just one could pick a
  // thread whose key is still being coded.
  shard.coded.notify_all();
  if (!ok) return std::nullopt;
  return bits;
}

std::optional<uint64_t> FacadeTable::cached_size(uint64_t key) const {
  Shard& shard = shard_(key);
  std::lock_guard lock(shard.mutex);
  const auto it = shard.entries.find(key);
  // A key still being coded counts as absent; this call does not wait for it.
  if (it == shard.entries.end() || !it->second.ready) return std::nullopt;
  return it->second.bits;
}

void FacadeTable::clear_sizes() {
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    // A key being coded stays: its coder will store it and wake its waiters.
    std::erase_if(shard.entries, [](const auto& entry) { return entry.second.ready; });
  }
}

// Shards are read one after another, so sizes stored meanwhile may or may not be included, and the
// order of the result is unspecified.
std::vector<FacadeTable::SizeEntry> FacadeTable::sizes() const {
  std::vector<SizeEntry> out;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [key, entry] : shard.entries)
      if (entry.ready) out.push_back({key, entry.bits, entry.fingerprint});
  }
  return out;
}

void FacadeTable::restore_sizes(std::span<const SizeEntry> entries) {
  for (const SizeEntry& e : entries) {
    Shard& shard = shard_(e.key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(e.key);
    // The claim belongs to the coding thread, which stores its own result over whatever is here.
    if (it != shard.entries.end() && !it->second.ready) continue;  // being coded now
    shard.entries[e.key] = Entry{e.bits, e.fingerprint, true};
  }
}

namespace matrix::encoder {

namespace {

bool copy_list(List<uint64_t>& to, std::span<const uint64_t> from) {
  if (!to.resize(from.size())) return false;
  for (uint64_t i = 0; i < from.size(); ++i) to[i] = from[i];
  return true;
}

bool same_list(const List<uint64_t>& list, std::span<const uint64_t> other) {
  return list.size() == other.size() && std::equal(other.begin(), other.end(), list.data());
}

std::span<const uint64_t> span_of(const List<uint64_t>& list) { return {list.data(), list.size()}; }

}  // namespace

template <int Variant, typename T>
bool Facade<Variant, T>::store_groups_(std::span<const uint64_t> row_groups, std::span<const uint64_t> column_groups) {
  // The flag is needed besides the comparison: after a failed store the raw lists may match while
  // the difference groups are incomplete.
  if (groups_stored_ && same_list(properties_.raw_row_groups, row_groups) &&
      same_list(properties_.raw_column_groups, column_groups))
    return true;
  groups_stored_ = copy_list(properties_.raw_row_groups, row_groups) &&
                   copy_list(properties_.raw_column_groups, column_groups) &&
                   group_sizes::assign_split_first(properties_.delta_row_groups, row_groups) &&
                   group_sizes::assign_split_first(properties_.delta_column_groups, column_groups);
  return groups_stored_;
}

template <int Variant, typename T>
bool Facade<Variant, T>::configure(const T* data, uint64_t rows, uint64_t columns, int64_t row_stride,
                                   const Range& region, const Techniques& techniques, const Constraints& properties) {
  return configure(data, rows, columns, row_stride, region, techniques, span_of(properties.raw_row_groups),
                   span_of(properties.raw_column_groups), properties.truncatable);
}

template <int Variant, typename T>
bool Facade<Variant, T>::configure(const T* data, uint64_t rows, uint64_t columns, int64_t row_stride,
                                   const Range& region, const Techniques& techniques,
                                   std::span<const uint64_t> row_groups, std::span<const uint64_t> column_groups,
                                   uint8_t truncatable) {
  // Unsigned input is viewed as int32_t too; the bit patterns stay the same, and Variant decides
  // how raw values are mapped.
  binding_.view = View{reinterpret_cast<const int32_t*>(data), rows, columns, row_stride, 1};
  binding_.region = region;
  binding_.techniques = techniques;
  properties_.truncatable = truncatable;
  const bool stored = store_groups_(row_groups, column_groups);
  // The region's position is included, but not the data address or the row stride, so the same
  // numbers bound from another buffer give the same fingerprint.
  Fingerprint fp;
  fp.add(region.row_begin);
  fp.add(region.row_end);
  fp.add(region.column_begin);
  fp.add(region.column_end);
  // The begin <= end tests come with the end tests so that both ends of the region lie within the
  // matrix before any value is read.
  const bool inside = region.row_begin <= region.row_end && region.column_begin <= region.column_end &&
                      region.row_end <= rows && region.column_end <= columns && data != nullptr;
  if (inside) {
    for (uint64_t i = region.row_begin; i < region.row_end; ++i)
      fp.add_values(
          {binding_.view.data + static_cast<int64_t>(i) * row_stride + region.column_begin, region.columns()});
  }
  fp.add_techniques(techniques);
  fp.add(truncatable);
  fp.add_list(row_groups);
  fp.add_list(column_groups);
  fingerprint_ = fp.value();
  return stored;
}

template <int Variant, typename T>
bool Facade<Variant, T>::encode(uint64_t& bits) {
  // New choices each time, in storage of earlier choices that nobody holds
  // any more: callers keep a frame's choices while the next frame is
  // encoded, so the facade keeps as many as are held at once.
  params_.reset();
  // Together with the reset of params_, this drops the facade's own extra references. Otherwise
  // the last choices would still count as held, and each encode would need another record.
  own_.reset();
  for (auto& spare : spares_)
    if (spare.use_count() == 1) {
      // A use count of 1 means that only spares_ holds the record, so overwriting it disturbs no
      // caller.
      own_ = spare;
      break;
    }
  if (own_ == nullptr) {
    own_ = std::make_shared<Params>(stamp, 0, memory::Manager::heap());
    spares_.push_back(own_);
  }
  own_->fingerprint = fingerprint_;
  // A reused record still carries earlier choices, and an empty region returns below before the
  // coder could replace them.
  own_->value.delta = own_->value.direction = 0;
  own_->value.layout.group_count = 0;
  own_->value.rows = own_->value.columns = 0;
  params_ = own_;
  bits = 0;
  if (empty_()) return true;
  return matrix::encoder::encode(context_, bits, own_->value, binding_.view, binding_.region,
                                 binding_.techniques.options(), properties_, raw_zigzag);
}

template <int Variant, typename T>
bool Facade<Variant, T>::write(schema::BitWriter& writer) {
  data_bits = header_bits = 0;
  // Empty input needs no choices, so this comes before the test for them and succeeds even if
  // encode never ran.
  if (empty_()) return true;
  // Binding the facade again changes fingerprint_, and set_params can install choices from
  // elsewhere; either way, choices for other input stop here before a bit is appended.
  if (params_ == nullptr || params_->fingerprint != fingerprint_) return false;
  const uint64_t start = writer.bit_size();
  if (!serialize_header(params_->value, writer)) return false;
  header_bits = writer.bit_size() - start;
  if (!serialize_data(context_, params_->value, binding_.view, binding_.region, raw_zigzag, writer)) return false;
  // If the writer stood at 100 bits, 112 after the header and 400 at the end, header_bits is 12
  // and data_bits 288. write_facade compares their sum with the cached size.
  data_bits = writer.bit_size() - start - header_bits;
  return true;
}

// The member templates are defined only in this source, so a further combination needs an
// instantiation here and its extern declaration in the header, or its users will not link.
template class Facade<0, int>;
template class Facade<1, int>;
template class Facade<0, unsigned int>;

}  // namespace matrix::encoder

}  // namespace vimo::zu::ldc
