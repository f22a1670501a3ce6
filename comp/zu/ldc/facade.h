#pragma once
// Entropy coders held under a key. A PDU codes a block of numbers twice: once
// to learn its size, often many times over during the bit-rate search, and
// once more to write the bits. A facade holds one block of numbers, codes it
// once, keeps the coder's choices and later writes exactly those bits. The
// facades of an encoder live in its facade table under 64-bit coder keys,
// next to a size cache that codes each key at most once until it is emptied.
//
// A facade only points at its numbers (the PDU payload owns them), and keys
// recur from block to block. So that bits are never written for numbers
// other than those that were coded, every binding of a facade carries a
// fingerprint of its coding input; the coded choices and the cached sizes
// remember the fingerprint they were made for, a cached size is only used for
// the same input, and a facade refuses to write choices made for other input.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comp/zu/ldc/matrix_encode.h"
#include "comp/zu/ldc/vector_encode.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::ldc {

// The technique switches of the coder and a coding mode. Vector modes: 0
// direct, 1 the smaller of direct and differences (direct on a tie), 2
// differences. Matrix modes: 0 direct, 2 and 3 differences in one or the
// other direction, 1 and 4 the coder's own choice.
struct Techniques {
  std::array<uint8_t, 28> flags{};
  uint32_t mode = 0;

  static Techniques all(uint32_t mode) {
    Techniques t;
    t.flags.fill(1);
    t.mode = mode;
    return t;
  }
  CodingOptions options() const {
    CodingOptions o;
    o.flags = flags;
    o.vector_mode = static_cast<int32_t>(mode);
    o.matrix_mode = static_cast<int32_t>(mode);
    return o;
  }
};

// Running fingerprint of a coding input: the numbers, their grouping and the
// techniques. Not cryptographic; it tells one block's input from another's.
class Fingerprint {
 public:
  void add(uint64_t v) { h_ = (h_ ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull; }
  void add_values(std::span<const int32_t> values);
  void add_list(std::span<const uint64_t> list) {
    add(list.size());
    for (uint64_t v : list) add(v);
  }
  void add_techniques(const Techniques& t);
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

namespace details {

// The FNV-1a hash of one byte.
constexpr uint64_t fnv1a_byte(uint8_t b) { return (kFnv1aOffsetBasis ^ b) * kFnv1aPrime; }

// The class stamp of a facade: dimensions and element size as 64-bit values,
// then the template's first parameter and the signedness as single bytes,
// folded from a seed of 0 with the coder-key combination.
constexpr uint64_t kind_stamp(uint64_t dimensions, uint64_t element_bytes, uint8_t variant, uint8_t is_signed) {
  auto fold = [](uint64_t seed, uint64_t h) { return seed ^ (h + uint64_t{0x9e3779b9u} + (seed << 6) + (seed >> 2)); };
  uint64_t seed = 0;
  seed = fold(seed, fnv1a_of(dimensions));
  seed = fold(seed, fnv1a_of(element_bytes));
  seed = fold(seed, fnv1a_byte(variant));
  seed = fold(seed, fnv1a_byte(is_signed));
  return seed;
}

// The coded choices of a facade, shared: whoever took a reference keeps it
// while later encodes install new ones.
struct ParamsBase {
  ParamsBase(uint64_t stamp, uint64_t fp) : kind_stamp(stamp), fingerprint(fp) {}
  virtual ~ParamsBase() = default;
  uint64_t kind_stamp;   // of the facade class that made them
  uint64_t fingerprint;  // of the input they were made for
};

template <typename P>
struct ParamsOf final : ParamsBase {
  ParamsOf(uint64_t stamp, uint64_t fp, memory::Manager manager) : ParamsBase(stamp, fp), value(std::move(manager)) {}
  P value;
};

// Installs `params` into `slot` when a facade of class `stamp` made them;
// null clears the slot. False, and the slot unchanged, otherwise.
template <typename P>
bool install_params(std::shared_ptr<const P>& slot, std::shared_ptr<const ParamsBase> params, uint64_t stamp) {
  if (params != nullptr && params->kind_stamp != stamp) return false;
  slot = std::static_pointer_cast<const P>(std::move(params));
  return true;
}

class IEncoderFacade {
 public:
  explicit IEncoderFacade(uint64_t stamp) : kind_stamp(stamp) {}
  virtual ~IEncoderFacade() = default;
  IEncoderFacade(const IEncoderFacade&) = delete;
  IEncoderFacade& operator=(const IEncoderFacade&) = delete;

  // Codes the bound numbers and installs new choices; `bits` is the size
  // write will append. An empty input is 0 bits.
  [[nodiscard]] virtual bool encode(uint64_t& bits) = 0;
  // Appends the numbers with the installed choices; fills header_bits and
  // data_bits. False when there are no choices for non-empty input, when the
  // choices were made for other input, or when the writer fails.
  [[nodiscard]] virtual bool write(schema::BitWriter& writer) = 0;
  // The installed choices; null before the first encode.
  virtual std::shared_ptr<const ParamsBase> params() const = 0;
  // Installs choices made earlier by a facade of the same class; false (and
  // nothing changed) for another class's choices.
  [[nodiscard]] virtual bool set_params(std::shared_ptr<const ParamsBase> params) = 0;
  // The fingerprint of the current binding.
  uint64_t fingerprint() const { return fingerprint_; }

  uint64_t data_bits = 0;    // appended by the last write for the values
  uint64_t header_bits = 0;  // appended by the last write before them
  const uint64_t kind_stamp;

 protected:
  uint64_t fingerprint_ = 0;
};

}  // namespace details

// The facades of one encoder and their size cache. The facade lock (a
// recursive mutex: a replacement holds it across erase and creation) guards
// the map of facades; the size cache has locks of its own, never held
// together with the facade lock. A facade itself is used by one PDU at a
// time, without a lock.
class FacadeTable {
 public:
  using Facade = details::IEncoderFacade;

  FacadeTable() = default;
  FacadeTable(const FacadeTable&) = delete;
  FacadeTable& operator=(const FacadeTable&) = delete;

  std::recursive_mutex& facade_lock() const { return facade_mutex_; }

  // The facade under the key, or null.
  Facade* find_facade(uint64_t key) const;
  // The same; an absent key gets an empty entry.
  Facade* lock_lookup(uint64_t key);
  // Inserts `facade` unless the key holds one already; answers the facade the
  // table holds (null only for a null facade under an empty entry).
  Facade* insert_facade(uint64_t key, std::unique_ptr<Facade> facade);
  template <typename F>
  Facade* make_facade(uint64_t key) {
    return insert_facade(key, std::make_unique<F>());
  }
  // Destroys and removes the entry; the caller holds the facade lock. False
  // when there was none.
  bool erase_facade(uint64_t key);
  // A facade of class F under the key: the one there, or a new one in place
  // of a facade of another class (replaced under one hold of the lock).
  template <typename F>
  F* ready_facade(uint64_t key) {
    std::lock_guard lock(facade_mutex_);
    Facade* found = find_facade(key);
    if (found == nullptr || found->kind_stamp != F::stamp) {
      if (found != nullptr) erase_facade(key);
      found = make_facade<F>(key);
    }
    return static_cast<F*>(found);
  }
  uint64_t facade_count() const;

  // The size of the key's facade for input `fingerprint`, coded at most once
  // per key while the cache holds it: concurrent callers missing the same
  // key wait for the one that codes it. Empty when the key has no facade or
  // its coding fails (nothing is stored then).
  std::optional<uint64_t> cached_bit_size(uint64_t key, uint64_t fingerprint);
  // The cached size of a key, without coding.
  std::optional<uint64_t> cached_size(uint64_t key) const;

  // A cached size with the input it was measured for.
  struct SizeEntry {
    uint64_t key = 0;
    uint64_t bits = 0;
    uint64_t fingerprint = 0;
  };
  // Empties the cache (between coding attempts and blocks).
  void clear_sizes();
  // The cached sizes, to put back with restore_sizes.
  std::vector<SizeEntry> sizes() const;
  void restore_sizes(std::span<const SizeEntry> entries);

 private:
  struct Entry {
    uint64_t bits = 0;
    uint64_t fingerprint = 0;
    bool ready = false;
  };
  // The cache is cut into shards by key so that PDUs measured on different
  // threads do not queue on one lock.
  struct alignas(64) Shard {
    mutable std::mutex mutex;
    std::condition_variable coded;
    std::unordered_map<uint64_t, Entry> entries;
  };
  static constexpr uint64_t kShardBits = 7;
  static constexpr uint64_t kShards = uint64_t{1} << kShardBits;
  Shard& shard_(uint64_t key) const { return shards_[(key * 0x9e3779b97f4a7c15ull) >> (64 - kShardBits)]; }

  mutable std::recursive_mutex facade_mutex_;
  std::unordered_map<uint64_t, std::unique_ptr<Facade>> facades_;
  mutable std::array<Shard, kShards> shards_;
};

// The key's facade of class F, made (or put in place of a facade of another
// class) when the key holds none of that class, then bound by `bind` to its
// input; null when binding fails. measure_facade gives its size.
template <typename F, typename Bind>
F* prepare_facade(FacadeTable& table, uint64_t key, Bind&& bind) {
  F* facade = table.ready_facade<F>(key);
  return facade != nullptr && bind(*facade) ? facade : nullptr;
}

// The size of the prepared facade's coding; empty when binding or coding
// fails.
template <typename F, typename Bind>
std::optional<uint64_t> measure_facade(FacadeTable& table, uint64_t key, Bind&& bind) {
  F* facade = prepare_facade<F>(table, key, bind);
  if (facade == nullptr) return std::nullopt;
  return table.cached_bit_size(key, facade->fingerprint());
}

// Writes the key's facade, prepared by measure_facade, after `bind` bound it
// to the input being written. False when the key holds no facade of class
// F, when binding or writing fails, or when the bits written differ from the
// key's cached size.
template <typename F, typename Bind>
bool write_facade(schema::BitWriter& writer, FacadeTable& table, uint64_t key, Bind&& bind) {
  details::IEncoderFacade* found = table.find_facade(key);
  if (found == nullptr || found->kind_stamp != F::stamp) return false;
  F& facade = static_cast<F&>(*found);
  if (!bind(facade)) return false;
  const std::optional<uint64_t> cached = table.cached_size(key);
  const uint64_t start = writer.bit_size();
  if (!cached.has_value() || !facade.write(writer)) return false;
  return facade.header_bits + facade.data_bits == *cached && writer.bit_size() - start == *cached;
}

namespace matrix::encoder {

// The part of a matrix a facade codes and how.
struct Binding {
  View view;
  Range region;
  Techniques techniques;
};

// A matrix facade. Variant 1 zigzag-maps raw values (signed data); variant 0
// writes them as they stand (non-negative data). Differences are always
// zigzag-mapped.
template <int Variant, typename T>
class Facade final : public details::IEncoderFacade {
  static_assert((Variant == 0 || Variant == 1) && sizeof(T) == 4);

 public:
  static constexpr bool is_signed = std::is_signed_v<T>;
  static constexpr uint64_t stamp = details::kind_stamp(2, 4, Variant, is_signed ? 1 : 0);
  using Params = details::ParamsOf<encoder::Params>;

  Facade() : IEncoderFacade(stamp), properties_(memory::Manager::heap()), context_(memory::Manager::heap()) {}

  // Binds the facade to a region of `data` (rows x columns, row stride in
  // elements). The numbers are not copied; they must stay alive until the
  // facade has been written. False when the groups cannot be stored.
  [[nodiscard]] bool configure(const T* data, uint64_t rows, uint64_t columns, int64_t row_stride, const Range& region,
                               const Techniques& techniques, const Constraints& properties);
  // The same with the default row and column groups given as lists.
  [[nodiscard]] bool configure(const T* data, uint64_t rows, uint64_t columns, int64_t row_stride, const Range& region,
                               const Techniques& techniques, std::span<const uint64_t> row_groups,
                               std::span<const uint64_t> column_groups, uint8_t truncatable);

  [[nodiscard]] bool encode(uint64_t& bits) override;
  [[nodiscard]] bool write(schema::BitWriter& writer) override;
  std::shared_ptr<const details::ParamsBase> params() const override { return params_; }
  [[nodiscard]] bool set_params(std::shared_ptr<const details::ParamsBase> params) override {
    return details::install_params(params_, std::move(params), stamp);
  }

  // Keeps what each encode finds of its groups for the next encode of this
  // facade (see Optimizer::Recall): for a facade bound to the same place
  // again, as a rate search's passes bind a frame's spectrum.
  void recall_groups(bool on) { context_.recall_groups(on); }

  const Binding& binding() const { return binding_; }
  const Constraints& properties() const { return properties_; }
  const encoder::Params* decision() const { return params_ ? &params_->value : nullptr; }

 private:
  static constexpr bool raw_zigzag = Variant == 1;
  bool empty_() const { return binding_.region.rows() == 0 || binding_.region.columns() == 0; }

  // Stores the default groups and their difference groups; a facade bound
  // again with the groups it holds (each frame of a rate search's passes)
  // keeps them.
  bool store_groups_(std::span<const uint64_t> row_groups, std::span<const uint64_t> column_groups);

  Binding binding_;
  Constraints properties_;      // default row and column groups, truncation flag
  bool groups_stored_ = false;  // the groups and difference groups are whole
  Context context_;
  std::shared_ptr<const Params> params_;
  std::shared_ptr<Params> own_;                  // the last choices made here
  std::vector<std::shared_ptr<Params>> spares_;  // every choice made here, reused when nobody else holds it
};

extern template class Facade<0, int>;
extern template class Facade<1, int>;
extern template class Facade<0, unsigned int>;

}  // namespace matrix::encoder

}  // namespace vimo::zu::ldc
