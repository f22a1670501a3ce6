/*
 * Implements the multiset as a treap: nodes are ordered by value from left to right, and a
 * parent's random priority is not below its children's, which keeps the expected depth
 * logarithmic. Equal values share one node through its count. Changes recurse down from the root,
 * and each level returns the index of its subtree's new root for the caller to store, refreshing
 * the totals on the way back up. Queries walk a single path and use those totals to take in whole
 * subtrees at once.
 */
#include "service/sources/media/order_statistic_set.h"

namespace {
constexpr std::int32_t kNone = -1;
}  // namespace

std::int32_t order_statistic_set::newNode(float value) {
  // xorshift: priorities only need to be spread, not secret.
  seed_ ^= seed_ << 13;
  // The three shifts keep a nonzero seed nonzero, so the sequence cannot get stuck at 0.
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  const node fresh{value, 1, 1, static_cast<double>(value), kNone, kNone, seed_};
  if (!free_.empty()) {
    // A freed slot is overwritten completely, so nothing of the erased node survives.
    const std::int32_t n = free_.back();
    free_.pop_back();
    nodes_[static_cast<std::size_t>(n)] = fresh;
    return n;
  }
  nodes_.push_back(fresh);
  return static_cast<std::int32_t>(nodes_.size() - 1);
}

// Rebuilds the totals of one node from its own count and its direct children, which must already
// be up to date. Because sums are recomputed and not adjusted by differences, erased values leave
// no rounding residue behind.
void order_statistic_set::update(std::int32_t n) {
  node& x = nodes_[static_cast<std::size_t>(n)];
  x.size = x.count;
  x.sum = static_cast<double>(x.value) * x.count;
  if (x.left != kNone) {
    const node& l = nodes_[static_cast<std::size_t>(x.left)];
    x.size += l.size;
    x.sum += l.sum;
  }
  if (x.right != kNone) {
    const node& r = nodes_[static_cast<std::size_t>(x.right)];
    x.size += r.size;
    x.sum += r.sum;
  }
}

std::int32_t order_statistic_set::rotateRight(std::int32_t n) {
  const std::int32_t l = nodes_[static_cast<std::size_t>(n)].left;
  nodes_[static_cast<std::size_t>(n)].left = nodes_[static_cast<std::size_t>(l)].right;
  nodes_[static_cast<std::size_t>(l)].right = n;
  // The old top is now the child, so it has to be updated before the new top that reads its
  // totals.
  update(n);
  update(l);
  return l;
}

std::int32_t order_statistic_set::rotateLeft(std::int32_t n) {
  const std::int32_t r = nodes_[static_cast<std::size_t>(n)].right;
  nodes_[static_cast<std::size_t>(n)].right = nodes_[static_cast<std::size_t>(r)].left;
  nodes_[static_cast<std::size_t>(r)].left = n;
  update(n);
  update(r);
  return r;
}

std::int32_t order_statistic_set::insertAt(std::int32_t n, float value) {
  if (n == kNone) return newNode(value);
  const float here = nodes_[static_cast<std::size_t>(n)].value;
  if (value == here) {
    ++nodes_[static_cast<std::size_t>(n)].count;
  } else if (value < here) {
    // The recursion may grow nodes_ and move its storage, so nodes are reached by index again
    // afterwards; a reference held across the call would dangle.
    const std::int32_t child = insertAt(nodes_[static_cast<std::size_t>(n)].left, value);
    nodes_[static_cast<std::size_t>(n)].left = child;
    if (nodes_[static_cast<std::size_t>(child)].priority > nodes_[static_cast<std::size_t>(n)].priority)
      return rotateRight(n);
  } else {
    const std::int32_t child = insertAt(nodes_[static_cast<std::size_t>(n)].right, value);
    nodes_[static_cast<std::size_t>(n)].right = child;
    if (nodes_[static_cast<std::size_t>(child)].priority > nodes_[static_cast<std::size_t>(n)].priority)
      return rotateLeft(n);
  }
  update(n);
  return n;
}

std::int32_t order_statistic_set::removeNode(std::int32_t n) {
  const node& x = nodes_[static_cast<std::size_t>(n)];
  // With at most one child, that child (or kNone) takes the node's place, and the slot goes to the
  // free list.
  if (x.left == kNone || x.right == kNone) {
    const std::int32_t child = x.left == kNone ? x.right : x.left;
    free_.push_back(n);
    return child;
  }
  // Rotate the higher-priority child up and keep sinking the node.
  if (nodes_[static_cast<std::size_t>(x.left)].priority > nodes_[static_cast<std::size_t>(x.right)].priority) {
    const std::int32_t top = rotateRight(n);
    // After the rotation the node is top's right child, so the removal continues there and top's
    // totals are refreshed last.
    nodes_[static_cast<std::size_t>(top)].right = removeNode(n);
    update(top);
    return top;
  }
  const std::int32_t top = rotateLeft(n);
  nodes_[static_cast<std::size_t>(top)].left = removeNode(n);
  update(top);
  return top;
}

std::int32_t order_statistic_set::eraseAt(std::int32_t n, float value) {
  if (n == kNone) return kNone;
  // Holding this reference through the recursion works because erasing only adds to free_ and does
  // not resize nodes_.
  node& x = nodes_[static_cast<std::size_t>(n)];
  if (value == x.value) {
    if (x.count > 1) {
      --x.count;
      update(n);
      return n;
    }
    return removeNode(n);
  }
  if (value < x.value) {
    const std::int32_t child = eraseAt(x.left, value);
    nodes_[static_cast<std::size_t>(n)].left = child;
  } else {
    const std::int32_t child = eraseAt(x.right, value);
    nodes_[static_cast<std::size_t>(n)].right = child;
  }
  // If the value was absent, this recomputes the same totals and the tree stays as it was.
  update(n);
  return n;
}

void order_statistic_set::insert(float value) {
  if (value != value) return;  // NaN has no place in an order
  root_ = insertAt(root_, value);
}

void order_statistic_set::erase(float value) { root_ = eraseAt(root_, value); }

// The vectors keep their capacity, so refilling up to the earlier size does not allocate.
void order_statistic_set::clear() {
  nodes_.clear();
  free_.clear();
  root_ = kNone;
}

std::int64_t order_statistic_set::countBelow(float bound) const {
  std::int64_t count = 0;
  std::int32_t n = root_;
  while (n != kNone) {
    const node& x = nodes_[static_cast<std::size_t>(n)];
    if (x.value < bound) {
      // The node and its whole left subtree lie below the bound, so only the right side is still
      // open.
      count += x.count + (x.left == kNone ? 0 : nodes_[static_cast<std::size_t>(x.left)].size);
      n = x.right;
    } else {
      n = x.left;
    }
  }
  return count;
}

void order_statistic_set::atOrAbove(float bound, std::int64_t& count, double& sum) const {
  count = 0;
  sum = 0.0;
  std::int32_t n = root_;
  while (n != kNone) {
    const node& x = nodes_[static_cast<std::size_t>(n)];
    if (x.value >= bound) {
      count += x.count;
      sum += static_cast<double>(x.value) * x.count;
      // Everything to the right is larger still and is taken whole. For 1, 3, 5 with 3 at the root
      // and bound 2, this step gives count 2 and sum 8 before the walk goes left.
      if (x.right != kNone) {
        count += nodes_[static_cast<std::size_t>(x.right)].size;
        sum += nodes_[static_cast<std::size_t>(x.right)].sum;
      }
      n = x.left;
    } else {
      n = x.right;
    }
  }
}

float order_statistic_set::kth(std::int64_t k) const {
  std::int32_t n = root_;
  while (n != kNone) {
    const node& x = nodes_[static_cast<std::size_t>(n)];
    const std::int64_t leftSize = x.left == kNone ? 0 : nodes_[static_cast<std::size_t>(x.left)].size;
    if (k < leftSize) {
      n = x.left;
    } else if (k < leftSize + x.count) {
      return x.value;
    } else {
      // Skips the values already passed: for 1, 1, 4 with 1 at the root, k = 2 becomes 0 and the
      // right child 4 is the answer.
      k -= leftSize + x.count;
      n = x.right;
    }
  }
  // Reached when the set is empty or k is not below size().
  return 0.0f;
}
