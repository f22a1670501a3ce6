#pragma once
// vimo::memory::object::Pool: recycles working objects of one type. An
// object given back is destroyed in place and its node goes onto a free list
// that serves the next request without touching the memory manager, so that
// steady-state processing allocates nothing. Handles keep the pool's shared
// data alive. Counts are plain integers: one thread at a time.

#include <cstdint>
#include <new>
#include <utility>

#include "core/std/managed_ctrl.h"
#include "core/std/memory_handle.h"
#include "core/std/shared_ptr.h"

namespace vimo::memory::object {

template <typename T>
class Pool {
 public:
  // The object first, then the free-list link.
  struct Node {
    alignas(T) unsigned char storage[sizeof(T)];
    Node* next;
  };

  struct SharedData {
    Manager manager;
    Node* head = nullptr;
    bool has_manager = false;

    // Free nodes go back to the manager before it is dropped, so a manager
    // that outlives the pool does not keep them. Every node is on the free
    // list by now: a handle holding an object also holds this data.
    ~SharedData() {
      while (head != nullptr) {
        Node* next = head->next;
        manager.deallocate(head);
        head = next;
      }
      if (has_manager) {
        manager.reset();
        has_manager = false;
      }
    }

    Node* allocate_node() noexcept {
      constexpr uint64_t alignment = alignof(Node) > 8 ? alignof(Node) : 8;
      return static_cast<Node*>(manager.allocate(sizeof(Node), alignment));
    }
    void push(Node* node) noexcept {
      node->next = head;
      head = node;
    }
  };

  // Owns one pooled object; empty when the object pointer is null.
  class Ptr {
   public:
    Ptr() noexcept = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    Ptr(Ptr&& other) noexcept : object_(other.object_), pool_(std::move(other.pool_)) { other.object_ = nullptr; }
    Ptr& operator=(Ptr&& other) noexcept {
      if (this != &other) {
        reset();
        pool_.reset();
        object_ = other.object_;
        pool_ = std::move(other.pool_);
        other.object_ = nullptr;
      }
      return *this;
    }
    ~Ptr() {
      reset();
      pool_.reset();
    }

    // Gives the object back: destroyed in place, its node pushed onto the
    // free list. The pool reference stays.
    void reset() noexcept {
      T* object = object_;
      if (object == nullptr) return;
      object_ = nullptr;
      object->~T();
      if (pool_) pool_->push(reinterpret_cast<Node*>(object));
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // True while the handle keeps a pool's data alive.
    [[nodiscard]] bool holds_pool() const noexcept { return static_cast<bool>(pool_); }

   private:
    friend class Pool;
    Ptr(T* object, SharedPtr<SharedData> pool) noexcept : object_(object), pool_(std::move(pool)) {}

    T* object_ = nullptr;
    SharedPtr<SharedData> pool_;
  };

  // Makes this pool refer to new shared data on `manager` (dropping any
  // previous reference) and puts `prefill` nodes on its free list. 1 when
  // the shared data cannot be allocated (the pool is then empty) or the
  // prefill stopped early (the pool is usable), else 0.
  int create(const Manager& manager, uint64_t prefill) {
    data_ = make_managed<SharedData>(manager);
    if (!data_) return 1;
    data_->manager = manager;
    data_->has_manager = static_cast<bool>(manager);
    for (uint64_t i = 0; i < prefill; ++i) {
      Node* node = data_->allocate_node();
      if (node == nullptr) return 1;
      data_->push(node);
    }
    return 0;
  }

  // A handle to a freshly constructed object: the head of the free list, or
  // a new node when the list is empty. Empty when the pool is empty or the
  // manager cannot give a node.
  template <typename... Args>
  Ptr acquire(Args&&... args) {
    if (!data_) return Ptr();
    SharedData& data = *data_;
    if (data.head == nullptr) {
      Node* node = data.allocate_node();
      if (node == nullptr) return Ptr();
      data.push(node);
    }
    Node* node = data.head;
    data.head = node->next;
    try {
      T* object = new (static_cast<void*>(node->storage)) T(std::forward<Args>(args)...);
      return Ptr(object, data_);
    } catch (...) {
      data.push(node);
      throw;
    }
  }

  explicit operator bool() const noexcept { return static_cast<bool>(data_); }
  // Nodes waiting on the free list.
  uint64_t free_count() const noexcept {
    uint64_t n = 0;
    if (data_) {
      for (const Node* node = data_->head; node != nullptr; node = node->next) ++n;
    }
    return n;
  }
  void reset() noexcept { data_.reset(); }

 private:
  SharedPtr<SharedData> data_;
};

}  // namespace vimo::memory::object
