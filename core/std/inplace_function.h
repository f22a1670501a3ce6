#pragma once
// vimo::InplaceFunction: a type-erased callable kept in 48 bytes of inline
// storage, never on the heap, so that a context holding one can be copied and
// reset on hot paths without allocating. A callable that does not fit, or
// that is over-aligned, is refused at compile time. An empty holder has no
// operations table; calling it is the caller's error to avoid (test with
// `operator bool` first).

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vimo {

template <typename Signature, std::size_t Capacity = 48>
class InplaceFunction;

template <typename R, typename... Args, std::size_t Capacity>
class InplaceFunction<R(Args...), Capacity> {
 public:
  InplaceFunction() noexcept = default;

  template <typename F, typename D = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<D, InplaceFunction> && std::is_invocable_r_v<R, D&, Args...>>>
  InplaceFunction(F&& f) noexcept(std::is_nothrow_constructible_v<D, F&&>) {  // NOLINT: implicit like std::function
    static_assert(sizeof(D) <= Capacity, "callable too large for its inline storage");
    static_assert(alignof(D) <= alignof(std::max_align_t), "callable over-aligned");
    static_assert(std::is_nothrow_move_constructible_v<D>, "callable must move without throwing");
    new (storage_) D(std::forward<F>(f));
    ops_ = &kOps<D>;
  }

  InplaceFunction(const InplaceFunction& other) {
    if (other.ops_ != nullptr) {
      other.ops_->copy(storage_, other.storage_);
      ops_ = other.ops_;
    }
  }
  InplaceFunction(InplaceFunction&& other) noexcept {
    if (other.ops_ != nullptr) {
      other.ops_->move(storage_, other.storage_);
      ops_ = other.ops_;
      other.reset();
    }
  }
  InplaceFunction& operator=(const InplaceFunction& other) {
    if (this != &other) {
      InplaceFunction copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  InplaceFunction& operator=(InplaceFunction&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.ops_ != nullptr) {
        other.ops_->move(storage_, other.storage_);
        ops_ = other.ops_;
        other.reset();
      }
    }
    return *this;
  }
  ~InplaceFunction() { reset(); }

  void reset() noexcept {
    if (ops_ != nullptr) ops_->destroy(storage_);
    ops_ = nullptr;
  }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  R operator()(Args... args) const { return ops_->invoke(storage_, std::forward<Args>(args)...); }

 private:
  struct Ops {
    R (*invoke)(void* storage, Args&&... args);
    void (*copy)(void* target, const void* source);
    void (*move)(void* target, void* source);
    void (*destroy)(void* storage);
  };

  template <typename D>
  static constexpr Ops kOps{
      [](void* s, Args&&... args) -> R { return (*static_cast<D*>(s))(std::forward<Args>(args)...); },
      [](void* t, const void* s) { new (t) D(*static_cast<const D*>(s)); },
      [](void* t, void* s) { new (t) D(std::move(*static_cast<D*>(s))); },
      [](void* s) { static_cast<D*>(s)->~D(); },
  };

  alignas(std::max_align_t) mutable unsigned char storage_[Capacity];
  const Ops* ops_ = nullptr;
};

}  // namespace vimo
