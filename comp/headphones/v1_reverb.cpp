/*
 * Turns a room's direct sound into eight channels of late reverberation. RoomReverb renders the
 * room's sources to one mono block, and RoomReverbNetwork delays, brightens and scales that block,
 * then circulates it through its lines in chunks. The results go straight into the buffers of
 * eight virtual corner sources, which the world then renders. Both classes need init before
 * process. Init also fixes the largest block, and longer requests are cut to it.
 */
#include "comp/headphones/v1_reverb.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "comp/headphones/dsp.h"
#include "comp/headphones/kernels.h"
#include "comp/headphones/v1_scene.h"
#include "comp/headphones/v1_world.h"

namespace vimo::headphones {

void NetworkAllPass::configure(float coefficient, uint32_t delay) {
  g_ = coefficient;
  line_.set_length(delay);
}

// One stored sequence serves both halves of the filter: y = v[n-D] - g x and v = x + g y. With g =
// -0.7 an impulse of 1 gives 0.7 at once and stores 1 - 0.49 = 0.51, which comes out D samples
// later.
void NetworkAllPass::process(float* block, uint32_t n, float* work) {
  const uint32_t d = line_.length();
  if (d == 0) return;  // (-g + 1) / (1 - g): unity
  for (uint32_t done = 0; done < n;) {
    // At most D samples per pass, so what is read was written in an earlier pass. A longer pass
    // would need values it has not produced yet.
    const uint32_t m = std::min(d, n - done);
    float* x = block + done;
    line_.read(work, m);
    for (uint32_t i = 0; i < m; ++i) {
      // `y` needs the delayed value and the next line needs the original input, so x[i] is
      // overwritten last.
      const float y = work[i] - g_ * x[i];
      work[i] = x[i] + g_ * y;
      x[i] = y;
    }
    line_.write(work, m);
    done += m;
  }
}

void RoomReverbNetwork::init(const Settings& settings, uint32_t sample_rate, uint32_t max_frames) {
  settings_ = settings;
  sample_rate_ = sample_rate;
  // The fraction of a sample is dropped: 44100 x 0.007 = 308.7 gives 308.
  pre_delay_line_.set_length(static_cast<uint32_t>(static_cast<float>(sample_rate) * settings.pre_delay));
  design_input_shelf();
  uint32_t shortest = UINT32_MAX;
  for (int i = 0; i < kLines; ++i) {
    const auto& row = kReverbDelays44k[i];
    uint32_t total = 0;
    const auto main = static_cast<uint32_t>(reverb_delay(row[0], sample_rate));
    lines_[i].set_length(main);
    total += main;
    for (int k = 0; k < kAllPasses; ++k) {
      const auto delay = static_cast<uint32_t>(reverb_delay(row[k + 1], sample_rate));
      all_passes_[i][k].configure(settings.all_pass_coefficient, delay);
      total += delay;
    }
    line_totals_[i] = total;
    // Only the main delays limit the chunk; the all-passes split their blocks themselves.
    shortest = std::min(shortest, main);
  }
  design_line_shelves();
  // Has to follow the loop above, because each gain depends on the total of main and all-pass
  // delays around its line.
  update_line_gains();
  delayed_.assign(max_frames, 0.0f);
  shelved_.assign(max_frames, 0.0f);
  // For example, at 48 kHz the shortest line is 1412 samples, so 512-frame blocks run as one chunk
  // and 2048 frames as 1412 + 636. The floor of 1 keeps the loop in process advancing.
  const uint32_t chunk = std::max(1u, std::min(shortest, max_frames));
  lines_work_.assign(size_t(kLines) * chunk, 0.0f);
  work_.assign(chunk, 0.0f);
}

void RoomReverbNetwork::design_input_shelf() {
  const dsp::BiquadCoefficients c =
      dsp::design_shelf(settings_.damping_frequency, -15.0f * settings_.damping, 0.9f, sample_rate_);
  // The reciprocal of the cut shelf: the matching boost.
  const float inverse[5] = {1.0f / c.b0, c.a1 / c.b0, c.a2 / c.b0, c.b1 / c.b0, c.b2 / c.b0};
  input_shelf_.configure(2, inverse);
}

void RoomReverbNetwork::design_line_shelves() {
  // Twice the cut used for the input shelf: damping 0.5 gives -15 here against -7.5 there. This
  // shelf sits inside the loop, so its cut builds up with each trip.
  const dsp::BiquadCoefficients c =
      dsp::design_shelf(settings_.damping_frequency, -30.0f * settings_.damping, 0.9f, sample_rate_);
  const float coefficients[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
  for (auto& shelf : shelves_) shelf.configure(2, coefficients);
}

void RoomReverbNetwork::update_line_gains() {
  for (int i = 0; i < kLines; ++i) line_gains_[i] = decay_gain(sample_rate_, line_totals_[i], settings_.rt60);
}

void RoomReverbNetwork::set_gain(float gain) {
  if (!(gain == settings_.gain)) settings_.gain = gain;
}

void RoomReverbNetwork::set_pre_delay(float seconds) {
  if (seconds == settings_.pre_delay) return;
  settings_.pre_delay = seconds;
  pre_delay_line_.resize(static_cast<uint32_t>(static_cast<float>(sample_rate_) * seconds));
}

void RoomReverbNetwork::set_rt60(float rt60) {
  if (rt60 == settings_.rt60) return;
  settings_.rt60 = rt60;
  update_line_gains();
}

void RoomReverbNetwork::set_damping(float damping) {
  if (damping == settings_.damping) return;
  // Stored before the redesign, since both design functions read their values from `settings_`.
  // The equality test matters because apply_settings calls every setter, changed or not.
  settings_.damping = damping;
  design_line_shelves();
  design_input_shelf();
}

void RoomReverbNetwork::set_damping_frequency(float frequency) {
  if (frequency == settings_.damping_frequency) return;
  settings_.damping_frequency = frequency;
  design_line_shelves();
  design_input_shelf();
}

void RoomReverbNetwork::process(const float* input, float* const* outputs, uint32_t n) {
  // Frames beyond the reserved size are neither read nor written.
  n = std::min<uint32_t>(n, static_cast<uint32_t>(delayed_.size()));
  pre_delay_line_.process(input, delayed_.data(), n);
  input_shelf_.process(delayed_.data(), shelved_.data(), n);
  dsp::scale(shelved_.data(), 0.25f, n);  // 1 / sqrt(16)
  // The outputs are summed into by step, so leftovers from the previous block must go first.
  for (int o = 0; o < kOutputs; ++o) dsp::clear(outputs[o], n);
  // No chunk is longer than the shortest line, so every sample a line reads
  // was written in an earlier chunk.
  const auto chunk = static_cast<uint32_t>(work_.size());
  for (uint32_t done = 0; done < n;) {
    const uint32_t m = std::min(chunk, n - done);
    step(shelved_.data() + done, outputs, done, m);
    done += m;
  }
  // The gain acts after the loop, so changing it alters the level but not the decay.
  for (int o = 0; o < kOutputs; ++o) dsp::scale(outputs[o], settings_.gain, n);
}

// One trip round the loop for m samples. The outputs are tapped right after the line gains, before
// mixing and before the new input is added, so they carry no undelayed input.
void RoomReverbNetwork::step(const float* u, float* const* outputs, uint32_t offset, uint32_t m) {
  const auto chunk = static_cast<uint32_t>(work_.size());
  float* t[kLines];
  for (int i = 0; i < kLines; ++i) {
    t[i] = lines_work_.data() + size_t(i) * chunk;
    lines_[i].read(t[i], m);
    dsp::scale(t[i], line_gains_[i], m);
    dsp::accumulate(t[i], outputs[i % kOutputs] + offset, m);
  }
  // All 16 lines must have been read by now, since each mixed line depends on every other. The
  // transform preserves energy, leaving the decay to the line gains and shelves.
  hadamard_transform(t, kLines, m);
  for (int i = 0; i < kLines; ++i) {
    dsp::accumulate(u, t[i], m);
    for (auto& all_pass : all_passes_[i]) all_pass.process(t[i], m, work_.data());
    // `work_` was scratch for the all-passes and now receives the shelf output, which is what goes
    // back into the line.
    shelves_[i].process(t[i], work_.data(), m);
    lines_[i].write(work_.data(), m);
  }
}

void RoomReverb::init(Room* r, const WorldSettings* s) {
  room = r;
  settings = s;
  World* world = r->world;
  for (int i = 0; i < kCorners; ++i) {
    // The bits of i choose the signs: bit 0 for x, bit 2 for y, bit 1 for z. Corner 5 is (1, 1,
    // -1).
    const Vec3 corner{(i & 1) != 0 ? 1.0f : -1.0f, (i & 4) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f};
    const uint32_t slot = world->aux_pool().first_free();
    world->aux_pool().ensure(s->block_size, slot);
    // The negated slot marks an auxiliary buffer: slot 3 is stored as -3, and the destructor
    // negates it again to release it.
    sources[i] = world->add_virtual_source(corner, true, -int32_t(slot), nullptr, r);
  }
  listener = world->add_reverb_listener({0.0f, 0.0f, 0.0f}, 0.0f);
  // Direct sources only: neither image sources nor the corners feed back.
  mono = std::make_unique<renderer::Mono>();
  mono->init(listener, 0, 1.4f, s, false, false);
  RoomReverbNetwork::Settings network_settings = r->reverb;
  // Overrides whatever the room holds. The network has no setter for this coefficient, so it stays
  // fixed after init.
  network_settings.all_pass_coefficient = -0.7f;
  network.init(network_settings, s->sample_rate, s->block_size);
  mono_block.assign(s->block_size, 0.0f);
}

// A null `room` means init never ran and there is nothing to give back. Otherwise the room and its
// world must still be alive here.
RoomReverb::~RoomReverb() {
  if (room == nullptr) return;
  World* world = room->world;
  // The mono renderer was set up with the listener, so it goes before the listener is removed.
  mono.reset();
  for (SceneSource*& source : sources) {
    if (source == nullptr) continue;
    // The slot number is read from the source, so it is released before the source is removed.
    world->aux_pool().release(uint32_t(-source->buffer_index));
    world->remove_virtual_source(std::exchange(source, nullptr));
  }
  world->remove_reverb_listener();
}

// Must run before the corner sources are rendered for the same block, as it fills the buffers they
// play from.
void RoomReverb::process(uint32_t n) {
  n = std::min<uint32_t>(n, uint32_t(mono_block.size()));
  dsp::clear(mono_block.data(), n);
  float* mono_channel = mono_block.data();
  ChannelBuffer view = ChannelBuffer::view(&mono_channel, n, 1);
  mono->render(view);
  float* outputs[kCorners];
  World* world = room->world;
  for (int i = 0; i < kCorners; ++i) outputs[i] = world->buffer(sources[i]->buffer_index)->channel(0);
  network.process(mono_block.data(), outputs, n);
}

// Copies the room's current values into the running network, then refreshes the mono renderer's
// encoders. The lines are not rebuilt.
void RoomReverb::apply_settings() {
  const RoomReverbNetwork::Settings& s = room->reverb;
  network.set_gain(s.gain);
  network.set_pre_delay(s.pre_delay);
  network.set_rt60(s.rt60);
  network.set_damping(s.damping);
  network.set_damping_frequency(s.damping_frequency);
  mono->update_encoders();
}

}  // namespace vimo::headphones
