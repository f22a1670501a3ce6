#pragma once
// The encoder's sample containers: collections of sample streams of one
// type, keyed by a small integer (a stream index or a channel id) that is
// used directly as a slot number. A stream reaches its samples through an
// allocator that either owns a growable buffer or borrows the caller's
// memory (a view). Streams and allocators come from per-collection object
// pools, so that streams made and dropped block after block reuse their
// objects; once the keys of an encode exist, per-block work allocates
// nothing. Delay lines built from two collections delay every stream of a
// collection by a fixed number of samples across blocks.
//
// Keys are bounded by a limit fixed at construction (the stream or channel
// count of the owner): a larger key is refused instead of growing the slot
// arrays to key + 1 entries.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "comp/zu/stream_slots.h"
#include "core/std/memory_handle.h"
#include "core/std/object_pool.h"
#include "core/std/types.h"

namespace vimo::zu::streams::details {

namespace detail {
// The conversion kernels (bits 1 to 32); out and in must not overlap.
void int_to_float(float* out, const int32_t* in, uint64_t n, uint64_t bits);
void float_to_int(int32_t* out, const float* in, uint64_t n, uint64_t bits);
}  // namespace detail

// Storage of one stream's samples.
template <typename T>
class IAllocator {
 public:
  virtual ~IAllocator() = default;
  // Makes the buffer hold count elements; the alignment is not used (every
  // caller passes 4).
  [[nodiscard]] virtual bool allocate(uint64_t count, uint64_t alignment) = 0;
  // Resizes, keeping the contents.
  [[nodiscard]] virtual bool resize(uint64_t count) = 0;
  // Size 0; always true.
  virtual bool clear() = 0;
  virtual const T* data() const = 0;
  virtual T* data() = 0;
  virtual uint64_t capacity_bytes() const = 0;
  virtual uint64_t size_bytes() const = 0;
  uint64_t size() const { return size_bytes() / sizeof(T); }
};

// Owns a growable buffer on the process heap. Growing zero-fills the new
// elements; a failed reallocation is reported and keeps the contents.
template <typename T>
class DynamicAllocator final : public IAllocator<T> {
  static_assert(!std::is_const_v<T>, "a read-only stream cannot own its samples");

 public:
  DynamicAllocator() = default;
  DynamicAllocator(DynamicAllocator&& other) noexcept = default;
  DynamicAllocator& operator=(DynamicAllocator&& other) noexcept = default;

  bool allocate(uint64_t count, uint64_t /*alignment*/) override {
    try {
      buffer_.resize(count);
    } catch (...) {
      return false;
    }
    return true;
  }
  bool resize(uint64_t count) override { return allocate(count, 4); }
  bool clear() override {
    buffer_.clear();
    return true;
  }
  const T* data() const override { return buffer_.data(); }
  T* data() override { return buffer_.data(); }
  uint64_t capacity_bytes() const override { return buffer_.capacity() * sizeof(T); }
  uint64_t size_bytes() const override { return buffer_.size() * sizeof(T); }

 private:
  std::vector<T> buffer_;
};

// A view over memory the caller owns (and keeps alive): it never grows past
// its capacity and neither touches nor zeroes the samples.
template <typename T>
class StaticAllocator final : public IAllocator<T> {
 public:
  StaticAllocator() = default;
  StaticAllocator(T* data, uint64_t capacity, uint64_t size = 0) : data_(data), capacity_(capacity), size_(size) {}

  bool allocate(uint64_t count, uint64_t /*alignment*/) override {
    if (count > capacity_) return false;
    size_ = count;
    return true;
  }
  bool resize(uint64_t count) override { return allocate(count, sizeof(T)); }
  bool clear() override {
    size_ = 0;
    return true;
  }
  const T* data() const override { return data_; }
  T* data() override { return data_; }
  uint64_t capacity_bytes() const override { return capacity_ * sizeof(T); }
  uint64_t size_bytes() const override { return size_ * sizeof(T); }
  uint64_t capacity() const { return capacity_; }

 private:
  T* data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
};

// One channel's samples for one block: the first size() elements at the
// allocator's data. Destroying a stream clears its allocator; the allocator
// object stays in its collection's slot.
template <typename T, typename Key>
class Stream {
 public:
  Stream() = default;
  Stream(IAllocator<T>* allocator, Key key, uint64_t size, uint64_t bit_depth)
      : allocator_(allocator), key_(key), size_(size), bit_depth_(bit_depth) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  Stream(Stream&& other) noexcept
      : allocator_(std::exchange(other.allocator_, nullptr)),
        key_(other.key_),
        size_(other.size_),
        bit_depth_(other.bit_depth_) {}
  virtual ~Stream() {
    if (allocator_ != nullptr) allocator_->clear();
  }

  T* data() { return allocator_ != nullptr ? allocator_->data() : nullptr; }
  const T* data() const {
    return allocator_ != nullptr ? static_cast<const IAllocator<T>*>(allocator_)->data() : nullptr;
  }
  uint64_t size() const { return size_; }
  Key key() const { return key_; }
  uint64_t bit_depth() const { return bit_depth_; }
  IAllocator<T>* allocator() const { return allocator_; }

  void set_size(uint64_t n) { size_ = n; }
  // After the samples were rescaled to another width.
  void set_bit_depth(uint64_t bits) { bit_depth_ = bits; }

 private:
  IAllocator<T>* allocator_ = nullptr;
  Key key_{};
  uint64_t size_ = 0;
  uint64_t bit_depth_ = 0;
};

// One part of a collection: a pool of X and the slot array that addresses
// its objects by key, both on a heap-backed manager of their own, with the
// number of occupied slots.
template <typename X>
class PooledSlots {
 public:
  struct Emplaced {
    X* object = nullptr;
    bool inserted = false;
    bool success = false;
  };

  PooledSlots() = default;
  // A fresh heap manager for the pool and the slot array; without one (the
  // heap failed) every insert fails.
  static PooledSlots make() {
    PooledSlots part;
    memory::Manager manager = memory::Manager::heap();
    if (manager && part.pool_.create(manager, 0) == 0) part.slots_.set_manager(manager);
    return part;
  }
  PooledSlots(PooledSlots&& other) noexcept { take_(other); }
  PooledSlots& operator=(PooledSlots&& other) noexcept {
    if (this != &other) {
      slots_.reset();
      take_(other);
    }
    return *this;
  }
  ~PooledSlots() { slots_.reset(); }

  // The object at key, moved in from source when the slot is empty (source
  // is not used otherwise). Grows the slot array to exactly key + 1 entries.
  template <typename Source>
  Emplaced emplace(uint64_t key, Source&& source) {
    if (!pool_) return {};
    const auto slot = slots_.get_or_create(key, pool_, std::forward<Source>(source));
    if (!slot.valid) return {};
    if (slot.created) ++occupied_;
    return {slot.object, slot.created, true};
  }
  X* at(uint64_t key) const { return slots_.at(key); }
  void release(uint64_t key) {
    if (slots_.at(key) == nullptr) return;
    slots_.release(key);
    --occupied_;
  }
  // Releases every object, last key first.
  void clear() {
    slots_.reset();
    occupied_ = 0;
  }
  uint64_t size() const { return slots_.size(); }
  uint64_t occupied() const { return occupied_; }
  uint64_t free_count() const { return pool_.free_count(); }

 private:
  void take_(PooledSlots& other) {
    pool_ = std::move(other.pool_);
    slots_.swap_with(other.slots_);
    occupied_ = std::exchange(other.occupied_, 0);
  }

  memory::object::Pool<X> pool_;
  StreamSlots<X> slots_;
  uint64_t occupied_ = 0;
};

// Largest key a collection takes unless its owner names a bound: the
// channel ids and the stream indices of one encode stay far below it.
inline constexpr uint64_t kDefaultKeyLimit = 1024;

template <typename T, typename Key, typename Dynamic = DynamicAllocator<T>, typename Static = StaticAllocator<T>>
class Streams {
 public:
  using value_type = T;
  using key_type = Key;
  using StreamType = Stream<T, Key>;
  using Sample = std::remove_const_t<T>;

  // Iteration over the occupied stream slots in increasing key order.
  template <bool kConst>
  class Iterator {
   public:
    using Owner = std::conditional_t<kConst, const Streams, Streams>;
    using Value = std::conditional_t<kConst, const StreamType, StreamType>;
    Iterator(Owner* owner, uint64_t index) : owner_(owner), index_(index) { skip_(); }
    Value& operator*() const { return *owner_->streams_.at(index_); }
    Value* operator->() const { return owner_->streams_.at(index_); }
    Iterator& operator++() {
      ++index_;
      skip_();
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    uint64_t key() const { return index_; }

   private:
    void skip_() {
      const uint64_t n = owner_->streams_.size();
      while (index_ < n && owner_->streams_.at(index_) == nullptr) ++index_;
      if (index_ > n) index_ = n;
    }
    Owner* owner_;
    uint64_t index_;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  Streams() : Streams(0, 0.0, 0) {}
  Streams(uint64_t block_size, double sample_rate, uint64_t bit_depth, uint64_t key_limit = kDefaultKeyLimit)
      : block_size_(block_size),
        sample_rate_(sample_rate),
        bit_depth_(bit_depth),
        key_limit_(key_limit),
        dynamic_(PooledSlots<Dynamic>::make()),
        static_(PooledSlots<Static>::make()),
        streams_(PooledSlots<StreamType>::make()) {}
  Streams(Streams&& other) noexcept = default;
  Streams& operator=(Streams&& other) noexcept {
    if (this != &other) {
      destroy_();
      block_size_ = other.block_size_;
      sample_rate_ = other.sample_rate_;
      bit_depth_ = other.bit_depth_;
      key_limit_ = other.key_limit_;
      dynamic_ = std::move(other.dynamic_);
      static_ = std::move(other.static_);
      streams_ = std::move(other.streams_);
    }
    return *this;
  }
  // Streams first, then the views' and then the owned allocators.
  ~Streams() { destroy_(); }

  // The stream at key, made over an owned buffer of block-size zeros when
  // absent (an existing stream keeps its bit depth). None for a key at or
  // above the limit and when memory runs out; a new stream whose buffer
  // cannot take the block size is not kept.
  StreamType* get_or_create(uint64_t key, std::optional<uint64_t> bit_depth = std::nullopt) {
    if (StreamType* existing = get(key)) return existing;
    if (key >= key_limit_) return nullptr;
    const auto allocator = dynamic_.emplace(key, Dynamic());
    if (!allocator.success) return nullptr;
    return make_stream_(key, allocator.object, bit_depth, [&] { dynamic_.release(key); });
  }

  // The stream at key, made over the caller's memory (capacity elements,
  // not zeroed) when absent. The memory must hold at least the block size
  // (else none) and outlive the stream.
  StreamType* emplace(uint64_t key, T* data, uint64_t capacity, std::optional<uint64_t> bit_depth = std::nullopt) {
    if (StreamType* existing = get(key)) return existing;
    if (key >= key_limit_) return nullptr;
    const auto allocator = static_.emplace(key, StaticAllocator<T>(data, capacity));
    if (!allocator.success) return nullptr;
    return make_stream_(key, allocator.object, bit_depth, [&] { static_.release(key); });
  }
  // The name the view builders use for emplace.
  StreamType* attach(uint64_t key, T* data, uint64_t capacity, std::optional<uint64_t> bit_depth = std::nullopt) {
    return emplace(key, data, capacity, bit_depth);
  }

  StreamType* get(uint64_t key) const { return streams_.at(key); }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, streams_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, streams_.size()); }
  iterator find(uint64_t key) { return get(key) != nullptr ? iterator(this, key) : end(); }
  const_iterator find(uint64_t key) const { return get(key) != nullptr ? const_iterator(this, key) : end(); }

  // Drops the stream and both allocators at key (each when present).
  void erase(uint64_t key) {
    streams_.release(key);
    static_.release(key);
    dynamic_.release(key);
  }

  // Resizes every stream to n. On failure the collection keeps its block
  // size; streams visited before keep n, the failing one holds no samples
  // until a later call succeeds.
  [[nodiscard]] bool set_block_size(uint64_t n) {
    if (n == block_size_) return true;
    for (auto& stream : *this) {
      if (stream.size() == n) continue;
      IAllocator<T>* allocator = stream.allocator();
      if (allocator == nullptr) return false;
      if (!allocator->resize(n)) {
        allocator->clear();
        if (!allocator->allocate(n, 4)) {
          stream.set_size(0);
          return false;
        }
      }
      stream.set_size(n);
    }
    block_size_ = n;
    return true;
  }

  // Loads one block of input channels (absent channels leave no stream).
  // Integer collections copy the samples; float ones scale them by
  // 1 / 2^(bit depth - 1). False, with nothing changed, for a frame size
  // other than the block size or a bit depth above 32.
  [[nodiscard]] bool configure(const vimo_Frames_const_int32_t& frames) {
    static_assert(!std::is_const_v<T>);
    if (frames.frame_size != block_size_ || frames.bit_depth > 32) return false;
    const uint32_t count = std::min<uint32_t>(frames.channel_count, VIMO_CHANNEL_ID_COUNT);
    for (uint32_t c = 0; c < count; ++c) {
      if (frames.channels[c] != nullptr && c >= key_limit_) return false;
    }
    bit_depth_ = frames.bit_depth;
    sample_rate_ = static_cast<double>(frames.sample_rate);
    for (uint32_t c = 0; c < count; ++c) {
      const int32_t* source = frames.channels[c];
      if (source == nullptr) continue;
      StreamType* stream = get_or_create(c, bit_depth_);
      if (stream == nullptr || stream->size() < block_size_) return false;
      if constexpr (std::is_floating_point_v<T>) {
        int_to_float(stream->data(), source, block_size_, bit_depth_);
      } else {
        copy_int_(stream->data(), source, block_size_);
      }
    }
    return true;
  }

  // Loads one block of 32-bit integer channels given by channel id (the
  // ids 0 to 30 whose pointer is set): like configure, for an integer
  // collection. False, with nothing changed, for another sample type, a
  // frame size other than the block size or a bit depth above 32.
  [[nodiscard]] bool configure_channels(const vimo_Frames_void_t& frames) {
    static_assert(std::is_same_v<T, int32_t>);
    if (frames.sample_type != VIMO_AUDIO_SAMPLE_TYPE_INT32 || frames.frame_size != block_size_ || frames.bit_depth > 32)
      return false;
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
      if (frames.channels[c] != nullptr && c >= key_limit_) return false;
    }
    bit_depth_ = frames.bit_depth;
    sample_rate_ = static_cast<double>(frames.sample_rate);
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
      const auto* source = static_cast<const int32_t*>(frames.channels[c]);
      if (source == nullptr) continue;
      StreamType* stream = get_or_create(c, bit_depth_);
      if (stream == nullptr || stream->size() < block_size_) return false;
      copy_int_(stream->data(), source, block_size_);
    }
    return true;
  }

  // Fills this collection from one of the other sample type (integer to
  // float or float to integer) at the source's bit depth. False for
  // differing block sizes, a bit depth of 0 or above 32, or streams of
  // different lengths; streams converted before a failure stay converted.
  template <typename Other>
  [[nodiscard]] bool convert_from(const Other& source) {
    static_assert(!std::is_const_v<T>);
    if (source.block_size() != block_size_ || source.bit_depth() > 32) return false;
    bit_depth_ = source.bit_depth();
    sample_rate_ = source.sample_rate();
    for (const auto& in : source) {
      StreamType* out = get_or_create(static_cast<uint64_t>(in.key()), in.bit_depth());
      if (out == nullptr) return false;
      if (in.bit_depth() == 0 || in.bit_depth() > 32 || in.size() != out->size()) return false;
      if (out->allocator()->size() < in.size()) return false;
      using In = std::remove_const_t<std::remove_reference_t<decltype(*in.data())>>;
      if constexpr (std::is_floating_point_v<Sample> && !std::is_floating_point_v<In>) {
        int_to_float(out->data(), in.data(), in.size(), in.bit_depth());
      } else if constexpr (!std::is_floating_point_v<Sample> && std::is_floating_point_v<In>) {
        float_to_int(out->data(), in.data(), in.size(), in.bit_depth());
      } else {
        static_assert(sizeof(In) == 0, "convert_from converts between integer and float samples");
      }
    }
    return true;
  }

  // A read-only collection that borrows every stream's samples, key by key.
  using View = Streams<const T, Key, StaticAllocator<const T>, StaticAllocator<const T>>;
  View view() const {
    View out(block_size_, sample_rate_, bit_depth_, key_limit_);
    for (const auto& stream : *this) {
      out.emplace(static_cast<uint64_t>(stream.key()), stream.data(), stream.size(), stream.bit_depth());
    }
    return out;
  }

  uint64_t block_size() const { return block_size_; }
  double sample_rate() const { return sample_rate_; }
  uint64_t bit_depth() const { return bit_depth_; }
  uint64_t key_limit() const { return key_limit_; }
  uint64_t size() const { return streams_.occupied(); }
  uint64_t slot_count() const { return streams_.size(); }
  void set_sample_rate(double rate) { sample_rate_ = rate; }
  void set_bit_depth(uint64_t bits) { bit_depth_ = bits; }

  const PooledSlots<StreamType>& stream_slots() const { return streams_; }

  // Integer samples to float at full scale 2^(bits - 1).
  static void int_to_float(float* out, const int32_t* in, uint64_t n, uint64_t bits) {
    detail::int_to_float(out, in, n, bits);
  }
  // Float samples to integers at full scale 2^(bits - 1), truncated toward
  // zero and saturated to the bit depth's range (1.0 becomes 2^(bits-1) - 1);
  // NaN becomes 0.
  static void float_to_int(int32_t* out, const float* in, uint64_t n, uint64_t bits) {
    detail::float_to_int(out, in, n, bits);
  }

 private:
  template <typename Undo>
  StreamType* make_stream_(uint64_t key, IAllocator<T>* allocator, std::optional<uint64_t> bit_depth, Undo undo) {
    if (!allocator->allocate(block_size_, 4)) {
      undo();
      return nullptr;
    }
    StreamType fresh(allocator, static_cast<Key>(key), block_size_, bit_depth.value_or(bit_depth_));
    const auto placed = streams_.emplace(key, std::move(fresh));
    if (!placed.success) {
      undo();
      return nullptr;
    }
    return placed.object;
  }
  static void copy_int_(Sample* out, const int32_t* in, uint64_t n) {
    if constexpr (sizeof(Sample) == sizeof(int32_t)) {
      std::memcpy(out, in, n * sizeof(int32_t));
    } else {
      for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<Sample>(in[i]);
    }
  }
  void destroy_() {
    streams_.clear();
    static_.clear();
    dynamic_.clear();
  }

  uint64_t block_size_ = 0;
  double sample_rate_ = 0.0;
  uint64_t bit_depth_ = 0;
  uint64_t key_limit_ = kDefaultKeyLimit;
  PooledSlots<Dynamic> dynamic_;
  PooledSlots<Static> static_;
  PooledSlots<StreamType> streams_;
};

// A delay line for every stream of a collection. Per key, two buffers of
// `delay` samples (zeros for a new key): a ring holding the last `delay`
// samples that entered, oldest at its read position, and a spare that takes
// a block's tail when the delay is shorter than the block (the two then
// trade places instead of copying).
template <typename S>
class Delayer {
 public:
  using Sample = typename S::Sample;

  Delayer() : Delayer(0) {}
  explicit Delayer(uint64_t delay, uint64_t key_limit = kDefaultKeyLimit)
      : delay_(delay), history_(delay, 0.0, 0, key_limit), scratch_(delay, 0.0, 0, key_limit) {}

  uint64_t delay() const { return delay_; }

  // Delays every stream of io in place by exactly the delay.
  [[nodiscard]] bool process(S& io) {
    for (auto& s : io) {
      const uint64_t n = s.size();
      Sample* x = s.data();
      Line* line = line_(static_cast<uint64_t>(s.key()));
      if (line == nullptr || (n > 0 && x == nullptr)) return false;
      step_(x, x, *line, n);
    }
    return true;
  }

  // output := input delayed; input is unchanged. The output takes the
  // input's sample rate and bit depth; the block sizes must agree.
  [[nodiscard]] bool process(S& output, const S& input) {
    if (input.bit_depth() > 32 || output.block_size() != input.block_size()) return false;
    output.set_sample_rate(input.sample_rate());
    output.set_bit_depth(input.bit_depth());
    for (const auto& s : input) {
      const uint64_t n = s.size();
      auto* o = output.get_or_create(static_cast<uint64_t>(s.key()), s.bit_depth());
      Line* line = line_(static_cast<uint64_t>(s.key()));
      if (o == nullptr || line == nullptr || o->size() != n) return false;
      if (n > 0 && (o->data() == nullptr || s.data() == nullptr)) return false;
      step_(o->data(), s.data(), *line, n);
    }
    return true;
  }

 private:
  struct Line {
    Sample* ring = nullptr;
    Sample* spare = nullptr;
    uint64_t position = 0;  // oldest sample of the ring
  };

  Line* line_(uint64_t key) {
    if (key < lines_.size() && lines_[key].ring != nullptr) return &lines_[key];
    if (delay_ == 0) return &zero_line_;
    auto* h = history_.get_or_create(key);
    auto* t = scratch_.get_or_create(key);
    if (h == nullptr || t == nullptr || h->size() != delay_ || t->size() != delay_) return nullptr;
    try {
      if (key >= lines_.size()) lines_.resize(key + 1);
    } catch (...) {
      return nullptr;
    }
    lines_[key] = {h->data(), t->data(), 0};
    return &lines_[key];
  }

  // ring[p, p + count) (wrapping) to out.
  void read_ring_(Sample* out, const Line& line, uint64_t count) const {
    const uint64_t first = std::min(count, delay_ - line.position);
    std::memcpy(out, line.ring + line.position, first * sizeof(Sample));
    std::memcpy(out + first, line.ring, (count - first) * sizeof(Sample));
  }
  void write_ring_(Line& line, const Sample* in, uint64_t count) const {
    const uint64_t first = std::min(count, delay_ - line.position);
    std::memcpy(line.ring + line.position, in, first * sizeof(Sample));
    std::memcpy(line.ring, in + first, (count - first) * sizeof(Sample));
    line.position = (line.position + count) % delay_;
  }

  // out[0, n) := the ring's samples followed by in; the ring takes the last
  // delay samples. out may be in.
  void step_(Sample* out, const Sample* in, Line& line, uint64_t n) const {
    const uint64_t d = delay_;
    if (d == 0 || n == 0) {
      if (out != in && n > 0) std::memmove(out, in, n * sizeof(Sample));
      return;
    }
    if (d < n) {
      // The block's tail becomes the next ring (in the spare, then swapped).
      std::memcpy(line.spare, in + (n - d), d * sizeof(Sample));
      std::memmove(out + d, in, (n - d) * sizeof(Sample));
      read_ring_(out, line, d);
      std::swap(line.ring, line.spare);
      line.position = 0;
    } else if (out != in) {
      read_ring_(out, line, n);
      write_ring_(line, in, n);
    } else {
      // In place: the input must be kept before the ring overwrites it.
      Sample* keep = line.spare;
      uint64_t done = 0;
      while (done < n) {
        const uint64_t part = std::min(d, n - done);
        std::memcpy(keep, in + done, part * sizeof(Sample));
        read_ring_(out + done, line, part);
        write_ring_(line, keep, part);
        done += part;
      }
    }
  }

  uint64_t delay_ = 0;
  S history_;
  S scratch_;
  std::vector<Line> lines_;
  Line zero_line_{nullptr, nullptr, 0};
};

// A collection of its own into which it writes an input collection,
// delayed; the input stays unchanged. Its users set the block size.
template <typename S>
class AllocatedDelayer {
 public:
  explicit AllocatedDelayer(uint64_t delay = 0, uint64_t key_limit = kDefaultKeyLimit)
      : output_(0, 0.0, 0, key_limit), delayer_(delay, key_limit) {}

  S& output() { return output_; }
  const S& output() const { return output_; }
  Delayer<S>& delayer() { return delayer_; }

  [[nodiscard]] bool process(const S& input) { return delayer_.process(output_, input); }

 private:
  S output_;
  Delayer<S> delayer_;
};

using FloatStreams = Streams<float, uint64_t>;
using IntStreams = Streams<int32_t, uint64_t>;
using FloatChannels = Streams<float, vimo_channel_Id_t>;
using IntChannels = Streams<int32_t, vimo_channel_Id_t>;
using ByteChannels = Streams<unsigned char, vimo_channel_Id_t>;

}  // namespace vimo::zu::streams::details
