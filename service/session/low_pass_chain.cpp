/*
 * Band-limits output channels by running each chain's second-order stages over its samples in
 * place. A code reaches the bank through setLowPassCutoff, which turns it into hertz and a rate.
 * setCutoff then forms a key from the two and either loads a fixed table or designs Butterworth
 * sections. Both paths fill the same filter list, which grows but never shrinks, and process runs
 * the first stageCount_ entries of it.
 */
#include "service/session/low_pass_chain.h"

#include <algorithm>

const low_pass_table lowPassTable18k{{
    {1, 1.858737833, 1, 1.048180201, 0.5833466358, 1.562820818},
    {1, 1.978360736, 1, 0.4819831587, 0.1351643611, 5.433638254},
    {1, 1.766727556, 1, 1.396095926, 0.8859910665, 0.02828094899},
}};
const low_pass_table lowPassTable19k{{
    {1, 1.90401444, 1, 1.236905972, 0.6282338399, 1.681825997},
    {1, 1.985441098, 1, 0.6785831101, 0.1837825945, 6.246457843},
    {1, 1.840274099, 1, 1.555079823, 0.9015978413, 0.02921492395},
}};
const low_pass_table lowPassTable20k{{
    {1, 1.939647641, 1, 1.418506127, 0.682397776, 1.803755152},
    {1, 1.990916207, 1, 0.8930847611, 0.2563910108, 7.199547271},
    {1, 1.898957517, 1, 1.693221666, 0.9188345074, 0.03006866124},
}};

namespace {
constexpr std::int32_t kTableRate = 48000;
}  // namespace

void LowPassChain::setCutoff(std::int32_t cutoff, std::int32_t rate) {
  // The key doubles the cut-off up to 48 kHz; the three usual cut-offs reach
  // here with 48 kHz whatever the session's rate and load their tables.
  const std::int32_t key = rate <= kTableRate ? 2 * cutoff : cutoff;
  // For example, 18000 Hz at 44100 gives key 36000 and the 18 kHz table, while 18000 Hz at 96000
  // keeps key 18000 and is designed.
  const low_pass_table* table = key == 36000   ? &lowPassTable18k
                                : key == 38000 ? &lowPassTable19k
                                : key == 40000 ? &lowPassTable20k
                                               : nullptr;
  if (table != nullptr) {
    loadTable(*table);
    sampleRate_ = rate;
    return;
  }
  design(static_cast<float>(key), static_cast<float>(rate));
}

void LowPassChain::design(float cutoff, float rate) {
  while (filters_.size() < static_cast<std::size_t>(std::max(stageCount_, 0))) {
    filters_.emplace_back();
    filters_.back().setSecondOrder();
    gains_.push_back(1.0);
  }
  if (stageCount_ < 1) return;
  for (std::int32_t i = 0; i < stageCount_; ++i)
    designButterworthLowPass(filters_[static_cast<std::size_t>(i)], cutoff, rate);
}

void LowPassChain::loadTable(const low_pass_table& table) {
  const std::size_t rows = table.size();
  while (filters_.size() < rows) {
    filters_.emplace_back();
    gains_.push_back(1.0);
  }
  stageCount_ = static_cast<std::int32_t>(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const low_pass_table_row& row = table[i];
    // The gain goes into the numerator here, so process needs no separate multiplication: b1 =
    // 1.766727556 with g = 0.02828094899 is stored as about 0.04996.
    filters_[i].setSectionCoefficients(static_cast<float>(row.b0 * row.g), static_cast<float>(row.b1 * row.g),
                                       static_cast<float>(row.b2 * row.g), static_cast<float>(row.a1),
                                       static_cast<float>(row.a2));
    gains_[i] = row.g;
  }
}

void LowPassChain::process(float* samples, std::int32_t count) {
  // A new chain counts four stages but holds no filters yet; the smaller number makes it leave the
  // samples unchanged.
  const std::size_t run = std::min(static_cast<std::size_t>(std::max(stageCount_, 0)), filters_.size());
  for (std::size_t i = 0; i < run; ++i) filters_[i].process(samples, samples, count);
}

void setLowPassCutoff(low_pass_bank& bank, std::int32_t code, float sampleRate) {
  std::int32_t cutoff = code;
  if (code == 18 || code == 36)
    cutoff = 18000;
  else if (code == 19 || code == 38)
    cutoff = 19000;
  else if (code == 20 || code == 40)
    cutoff = 20000;
  // A changed value means a kilohertz code was given; 18000 itself is unchanged and keeps the
  // session's rate.
  const std::int32_t rate = cutoff != code ? kTableRate : static_cast<std::int32_t>(sampleRate);
  for (auto& chain : bank)
    if (chain) chain->setCutoff(cutoff, rate);
}
