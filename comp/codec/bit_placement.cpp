#include "comp/codec/bit_placement.h"

#include <utility>

namespace vimo::codec::v3::unit::encoder {

template <uint32_t K>
std::mutex BitPlacement<K>::mutex_;

template <uint32_t K>
std::map<uint64_t, std::vector<int32_t>>* BitPlacement<K>::registry_ = nullptr;

template <uint32_t K>
const std::vector<int32_t>* BitPlacement<K>::get(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (registry_ == nullptr) registry_ = new std::map<uint64_t, std::vector<int32_t>>();  // kept for the process
  if (auto found = registry_->find(n); found != registry_->end()) return &found->second;
  if (n < 16) return nullptr;
  std::vector<int32_t> sequence;
  sequence.reserve(bit_placement_length(K, n));
  for (int32_t plane : {1, 2, 4}) sequence.insert(sequence.end(), 16, plane);
  for (uint32_t sample = 0; sample < 16; ++sample) {
    for (uint32_t bit = K; bit-- > 3;) sequence.push_back(int32_t{1} << bit);
  }
  for (uint64_t sample = 16; sample < n; ++sample) {
    const uint32_t lowest = sample % 16 == 0 ? 1 : 0;
    for (uint32_t bit = K; bit-- > lowest;) sequence.push_back(int32_t{1} << bit);
  }
  return &registry_->emplace(n, std::move(sequence)).first->second;
}

template <uint32_t K>
bool BitPlacement<K>::get(uint64_t n, std::vector<int32_t>* out) {
  const std::vector<int32_t>* sequence = get(n);
  if (sequence == nullptr || out == nullptr) return false;
  *out = *sequence;
  return true;
}

template class BitPlacement<3>;
template class BitPlacement<4>;
template class BitPlacement<5>;
template class BitPlacement<6>;
template class BitPlacement<7>;
template class BitPlacement<8>;
template class BitPlacement<9>;
template class BitPlacement<10>;
template class BitPlacement<11>;
template class BitPlacement<12>;
template class BitPlacement<13>;
template class BitPlacement<14>;
template class BitPlacement<15>;
template class BitPlacement<16>;

const std::vector<int32_t>* bit_placement(uint32_t k, uint64_t n) {
  using Get = const std::vector<int32_t>* (*)(uint64_t);
  static constexpr Get kByDepth[] = {&BitPlacement<3>::get,  &BitPlacement<4>::get,  &BitPlacement<5>::get,
                                     &BitPlacement<6>::get,  &BitPlacement<7>::get,  &BitPlacement<8>::get,
                                     &BitPlacement<9>::get,  &BitPlacement<10>::get, &BitPlacement<11>::get,
                                     &BitPlacement<12>::get, &BitPlacement<13>::get, &BitPlacement<14>::get,
                                     &BitPlacement<15>::get, &BitPlacement<16>::get};
  if (k < 3 || k > 16) return nullptr;
  return kByDepth[k - 3](n);
}

}  // namespace vimo::codec::v3::unit::encoder
