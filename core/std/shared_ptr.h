#pragma once
// Reference-counted handles whose control blocks live in managed memory.
// Counts are plain integers: a handle, its copies and the control block
// behind them are used by one thread at a time.

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vimo {
namespace shared_ptr {

// The control block of every engine shared pointer.
class CtrlBase {
 public:
  CtrlBase() noexcept = default;
  CtrlBase(const CtrlBase&) = delete;
  CtrlBase& operator=(const CtrlBase&) = delete;
  virtual ~CtrlBase() = default;
  // Ends the control block itself (returns its memory where it has to).
  virtual void destroy() noexcept = 0;
  // Ends the managed object.
  virtual void dispose() noexcept = 0;

  void add_ref() noexcept { ++use_count_; }
  // Drops one use: the last one disposes of the object and, with no weak
  // references left, destroys the control block.
  void drop_ref() noexcept {
    if (use_count_-- == 1) {
      dispose();
      if (weak_count_ == 0) destroy();
    }
  }
  int32_t use_count() const noexcept { return use_count_; }
  int32_t weak_count() const noexcept { return weak_count_; }

 private:
  int32_t use_count_ = 1;
  int32_t weak_count_ = 0;
};

// An action that does nothing.
template <typename T>
struct NoAction {
  void operator()(T*) const noexcept {}
};

// Control block for an object that lives elsewhere. `dispose` runs the
// object action on the object and clears it; `destroy` runs the control
// action on the control block (which may end the block's storage, so
// nothing of the block is touched afterwards).
template <typename T, typename ObjectAction, typename ControlAction>
class CtrlPtr final : public CtrlBase {
 public:
  CtrlPtr(T* object, ObjectAction object_action, ControlAction control_action) noexcept
      : object_(object), object_action_(object_action), control_action_(control_action) {}

  void dispose() noexcept override {
    object_action_(const_cast<std::remove_const_t<T>*>(object_));
    object_ = nullptr;
  }
  void destroy() noexcept override { control_action_(static_cast<CtrlBase*>(this)); }

  T* object() const noexcept { return object_; }

 private:
  T* object_;
  [[no_unique_address]] ObjectAction object_action_;
  [[no_unique_address]] ControlAction control_action_;
};

}  // namespace shared_ptr

// Shared handle: control block, then object. Empty when both are null.
template <typename T>
class SharedPtr {
 public:
  using element_type = T;

  SharedPtr() noexcept = default;
  // Takes over one use already counted in `ctrl`.
  SharedPtr(shared_ptr::CtrlBase* ctrl, T* object) noexcept : ctrl_(ctrl), ptr_(object) {}

  SharedPtr(const SharedPtr& other) noexcept : ctrl_(other.ctrl_), ptr_(other.ptr_) {
    if (ctrl_ != nullptr) ctrl_->add_ref();
  }
  SharedPtr(SharedPtr&& other) noexcept : ctrl_(other.ctrl_), ptr_(other.ptr_) {
    other.ctrl_ = nullptr;
    other.ptr_ = nullptr;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(const SharedPtr<U>& other) noexcept : ctrl_(other.ctrl()), ptr_(other.get()) {
    if (ctrl_ != nullptr) ctrl_->add_ref();
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(SharedPtr<U>&& other) noexcept : ctrl_(other.ctrl()), ptr_(other.get()) {
    other.release_words_();
  }

  SharedPtr& operator=(const SharedPtr& other) noexcept {
    SharedPtr(other).swap(*this);
    return *this;
  }
  // Takes the source's words, then drops the reference held before.
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    SharedPtr(std::move(other)).swap(*this);
    return *this;
  }

  ~SharedPtr() { reset(); }

  // Drops the reference and clears both words.
  void reset() noexcept {
    shared_ptr::CtrlBase* ctrl = ctrl_;
    ctrl_ = nullptr;
    ptr_ = nullptr;
    if (ctrl != nullptr) ctrl->drop_ref();
  }

  void swap(SharedPtr& other) noexcept {
    std::swap(ctrl_, other.ctrl_);
    std::swap(ptr_, other.ptr_);
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
  U& operator*() const noexcept {
    return *ptr_;
  }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  shared_ptr::CtrlBase* ctrl() const noexcept { return ctrl_; }
  int32_t use_count() const noexcept { return ctrl_ != nullptr ? ctrl_->use_count() : 0; }

  // Forgets both words without touching the count (for converting moves).
  void release_words_() noexcept {
    ctrl_ = nullptr;
    ptr_ = nullptr;
  }

 private:
  shared_ptr::CtrlBase* ctrl_ = nullptr;
  T* ptr_ = nullptr;
};

}  // namespace vimo
