/*
 * Turns loudspeaker signals into two output channels. setup() checks the parameters, then builds
 * the world, the renderer, the LFE filter and one input buffer per source. process() copies the
 * inputs into those buffers and either pans them to stereo or lets the renderer work: encoders mix
 * their delayed, weighted sources into shared component buses, and each bus is filtered once and
 * added to its ear. Changed settings go through refresh() between blocks.
 */
#include "comp/headphones/v1_core.h"

#include <algorithm>
#include <cmath>

#include "comp/headphones/dsp.h"

namespace vimo::headphones {
namespace encoder {

void PCA::init(SceneSource* s, renderer::PCA* r) {
  // Has to be set before update_direction() runs, which reads the bank and the component count
  // through it.
  pca_ = r;
  head_shadowing = r->head_shadowing;
  component_count = uint8_t(r->count_for(*s));
  itd_0.set_length(0);
  itd_1.set_length(0);
  weights = {};
  Base::init(s, r);
}

void PCA::update_direction() {
  const Vec3 v = source->position.minus(renderer->listener->position);
  const DirectionAngles a = direction_angles(v);
  component_count = uint8_t(pca_->count_for(*source));
  pca_->bank->lookup_direction(a.azimuth, a.elevation, int32_t(settings->sample_rate), weights, component_count);
  // The sign picks the ear that waits: a delay of 12 gives itd_0 12 samples and itd_1 none, -12
  // the reverse. Negating in 64 bits keeps the lowest int value from overflowing.
  itd_0.resize(uint32_t(std::max(weights.delay, 0)));
  itd_1.resize(uint32_t(std::max(-int64_t(weights.delay), int64_t(0))));
}

void PCA::write_output(const float* y, uint32_t n, ChannelBuffer& out) {
  // At most one of the two lines delays, so they share one scratch block.
  const float* y0 = y;
  const float* y1 = y;
  if (itd_1.length() != 0) {
    itd_1.process(y, pca_->scratch(), n);
    y1 = pca_->scratch();
  }
  if (itd_0.length() != 0) {
    itd_0.process(y, pca_->scratch(), n);
    y0 = pca_->scratch();
  }
  const Vec3 p = source->position.minus(renderer->listener->position);
  const auto [g0, g1] = head_shadowing != nullptr ? head_shadowing->ear_gains(p) : std::pair{1.0f, 1.0f};
  // The second ear starts at half the bus count, not at this encoder's own count: with 8 buses, a
  // source of 2 components writes to 0, 1, 4 and 5.
  const int half = out.count() / 2;
  for (int i = 0; i < component_count; ++i) {
    dsp::multiply_add(y0, g0 * weights.left[i], out.channel(i), n);
    dsp::multiply_add(y1, g1 * weights.right[i], out.channel(half + i), n);
  }
}

}  // namespace encoder

namespace renderer {

PCA::~PCA() { detach(); }

uint16_t PCA::count_for(const SceneSource& s) const { return s.is_virtual ? implicit_count : explicit_count; }

bool PCA::configure(Listener* l, uint8_t order, float delay_factor, const WorldSettings* s, bool image,
                    bool no_distance, const IPCABank* b, uint8_t requested_e, uint8_t requested_i,
                    const HeadShadowing* hs) {
  head_shadowing = hs;
  bank = b;
  filter_kind = b->filter_kind();
  requested_explicit = requested_e;
  requested_implicit = requested_i;
  // The direction lookup carries at most 16 weights per ear.
  const uint16_t available = std::min<uint16_t>(b->nr_components, 16);
  // The requests are stored unclamped, so reconfigure() compares like with like: a request of 20
  // with 16 available runs with 16, and asking for 20 again still counts as unchanged.
  explicit_count = std::min<uint16_t>(requested_e, available);
  implicit_count = std::min<uint16_t>(requested_i, available);
  component_count = std::max(explicit_count, implicit_count);
  buses = ChannelBuffer(s->block_size, uint16_t(2 * component_count));
  scratch_.assign(s->block_size, 0.0f);
  std::vector<float> packed;
  for (int ear = 0; ear < 2; ++ear) {
    // Clearing before resizing makes new filters, so no state of an earlier configuration carries
    // over.
    sos_[ear].clear();
    warped_[ear].clear();
    if (filter_kind == 1) sos_[ear].resize(component_count);
    if (filter_kind == 2) warped_[ear].resize(component_count);
  }
  for (uint16_t i = 0; i < component_count; ++i) {
    for (int ear = 0; ear < 2; ++ear) {
      const PCAFilter* entry = b->filter(uint8_t(i), ear, int32_t(s->sample_rate));
      if (entry == nullptr || filter_kind == 0) return false;
      if (filter_kind == 1) {
        sos_[ear][i].configure_from_bank(*entry, packed);
      } else {
        warped_[ear][i].build(*entry, packed);
      }
    }
  }
  // Reached only with all filters built. On false init() has not run, although the counts and
  // buses have already been replaced.
  init(l, order, delay_factor, s, image, no_distance, uint16_t(2 * component_count));
  return true;
}

bool PCA::reconfigure(const IPCABank* b, uint8_t requested_e, uint8_t requested_i) {
  if (b == bank && requested_e == requested_explicit && requested_i == requested_implicit) return true;
  // Copied out first, so that configure() gets these settings whatever detach() does to the
  // members.
  Listener* l = listener;
  const uint8_t order = max_order;
  const float factor = image_distance_factor;
  const WorldSettings* s = settings;
  const bool image = accept_image;
  const bool no_distance = accept_no_distance;
  detach();
  return configure(l, order, factor, s, image, no_distance, b, requested_e, requested_i, head_shadowing);
}

void PCA::detach() {
  // component_count stays while the filters go, so configure() has to run before the next
  // render().
  clear_filters();
  Interface::detach();
}

void PCA::clear_filters() {
  for (int ear = 0; ear < 2; ++ear) {
    sos_[ear].clear();
    warped_[ear].clear();
  }
}

std::unique_ptr<encoder::Base> PCA::create_encoder(SceneSource* source, int32_t) {
  auto e = std::make_unique<encoder::PCA>();
  e->init(source, this);
  return e;
}

void PCA::render(ChannelBuffer& out) {
  // More frames than the block size leave `out` as it was.
  if (!buses.set_frames(out.frames())) return;
  buses.clear_channels();
  process_encoders(buses);
  filter_components(out);
}

// The filter work grows with the components, not the sources: 4 components take 8 filter runs a
// block, whether 2 or 22 sources play. Results are added to `out`, so the caller clears it
// beforehand.
void PCA::filter_components(ChannelBuffer& out) {
  const uint32_t n = out.frames();
  for (int ear = 0; ear < 2; ++ear) {
    for (uint16_t i = 0; i < component_count; ++i) {
      float* bus = buses.channel(ear * component_count + i);
      // Both filter families run in place; state carries across blocks.
      if (filter_kind == 1) sos_[ear][i].process(bus, bus, n);
      if (filter_kind == 2) warped_[ear][i].process(bus, bus, n);
      dsp::accumulate(bus, out.channel(ear), n);
    }
  }
}

}  // namespace renderer

namespace v1 {
namespace {

bool usable_channel(uint32_t channel) { return channel <= RenderCore::kMaxChannel; }

}  // namespace

bool RenderCore::parameters_usable(const Parameters& p, const BankRegistry& registry) {
  const IPCABank* bank = registry.find(p.bank_name, p.filter_order);
  if (bank == nullptr || bank->filter_kind() == 0) return false;
  if (bank->nr_components < p.implicit_count || bank->nr_components < p.explicit_count) return false;
  if (bank->nr_sample_rates == 0 || bank->sample_rates == nullptr ||
      std::find(bank->sample_rates, bank->sample_rates + bank->nr_sample_rates, int32_t(p.sample_rate)) ==
          bank->sample_rates + bank->nr_sample_rates) {
    return false;
  }
  if (p.block_size == 0 || p.block_size > kMaxBlockSize) return false;
  // setup() narrows the source count to 8 bits, hence the limit of 255.
  if (p.source_count == 0 || p.source_count > 255 || p.sources == nullptr) return false;
  for (uint32_t i = 0; i < p.source_count; ++i) {
    const auto& s = p.sources[i];
    if (!usable_channel(s.channel) || !std::isfinite(s.azimuth) || !std::isfinite(s.elevation) ||
        !std::isfinite(s.distance)) {
      return false;
    }
  }
  if (p.lfe_count > 2 || (p.lfe_count != 0 && p.lfe_channels == nullptr)) return false;
  for (uint64_t i = 0; i < p.lfe_count; ++i) {
    // Read as signed, a negative id means no channel: 0xFFFFFFFF is -1 and passes, while 31 is
    // refused.
    if (int32_t(p.lfe_channels[i]) >= 0 && !usable_channel(p.lfe_channels[i])) return false;
  }
  return true;
}

bool RenderCore::setup(const Parameters& p, const BankRegistry& registry) {
  if (!parameters_usable(p, registry)) return false;
  bank_ = registry.find(p.bank_name, p.filter_order);
  settings_ = {p.block_size, p.sample_rate};
  output_gain_ = 1.0f;
  stereo_gain_ = 1.0f;
  source_buffers_ = std::make_unique<ChannelBufferPool>();
  world_ = std::make_unique<World>();
  world_->set_pools(source_buffers_.get(), &settings_);
  const float walls[6] = {3.25f, 3.75f, 1.75f, 3.75f, 3.25f, 7.25f};
  const RoomBox box = RoomBox::from_wall_distances(walls);
  room_ = world_->create_room(box.centre, box.size);
  room_->enable_reverb(true, &settings_);
  listener_ = world_->add_main_listener({0.0f, 0.0f, 0.0f}, 1.0f);
  explicit_count_ = uint8_t(p.explicit_count);
  implicit_count_ = uint8_t(p.implicit_count);
  // The renderer and its encoders hold the address of head_shadowing_, so set_head_shadowing()
  // reaches them without a reconfigure().
  if (!renderer_.configure(listener_, 1, 1.4f, &settings_, true, true, bank_, explicit_count_, implicit_count_,
                           &head_shadowing_)) {
    return false;
  }
  // Linkwitz-Riley: the same Butterworth section twice.
  const dsp::BiquadCoefficients c = dsp::design_butterworth_low_pass(100.0f, p.sample_rate);
  const float lr4[10] = {c.b0, c.b1, c.b2, c.a1, c.a2, c.b0, c.b1, c.b2, c.a1, c.a2};
  lfe_filter_.configure(4, lr4);
  lfe_gain_ = 1.0f;
  lfe_buffer_ = ChannelBuffer(p.block_size, 2);
  room_->enable_reverb(p.late_reverb, &settings_);
  // process() pairs pool slot i with direct source i, so the numbering must start from an empty
  // list.
  if (!world_->direct_sources().empty()) return false;
  for (uint32_t i = 0; i < p.source_count; ++i) {
    const auto& s = p.sources[i];
    source_buffers_->ensure(p.block_size, i);
    SceneSource* source =
        world_->add_source(spherical_to_position(s.azimuth, s.elevation, s.distance), false, int32_t(i));
    // The input channel travels with the source: a first speaker on channel 5 uses slot 0 but
    // reads inputs[5].
    source->caller_value = int32_t(s.channel);
  }
  world_->source_count = uint8_t(p.source_count);
  int32_t pair[2] = {-1, -1};
  // The count was limited to 2 above, the size of `pair`. Places left over stay -1 and are dropped
  // by add_lfe_channels().
  for (uint64_t i = 0; i < p.lfe_count; ++i) pair[i] = int32_t(p.lfe_channels[i]);
  add_lfe_channels(pair[0], pair[1]);
  world_->update();
  if (!renderer_.reconfigure(bank_, explicit_count_, implicit_count_)) return false;
  renderer_.update_encoders();
  return true;
}

void RenderCore::add_lfe_channels(int32_t first, int32_t second) {
  for (const int32_t channel : {first, second}) {
    if (channel >= 0) lfe_channels_.push_back(channel);
  }
}

void RenderCore::set_room(const float distances[6]) {
  if (room_ == nullptr) return;
  room_->box = RoomBox::from_wall_distances(distances);
  if (!lfe_buffer_.empty()) lfe_buffer_.clear_channels();
}

bool RenderCore::refresh() {
  if (world_ == nullptr) return false;
  world_->update();
  if (!renderer_.reconfigure(bank_, explicit_count_, implicit_count_)) return false;
  renderer_.update_encoders();
  return true;
}

bool RenderCore::inputs_present(const float* const* inputs) const {
  if (inputs == nullptr || world_ == nullptr) return false;
  for (const auto& s : world_->direct_sources()) {
    // Only channels in use are looked at: the array must reach the highest of them and may hold
    // nulls elsewhere.
    if (inputs[s->caller_value] == nullptr) return false;
  }
  return std::all_of(lfe_channels_.begin(), lfe_channels_.end(), [&](int32_t c) { return inputs[c] != nullptr; });
}

bool RenderCore::process(const float* const* inputs, float* out0, float* out1, bool stereo, uint32_t frames) {
  // Refused before any output is written. The inputs are read below without a null test, so
  // inputs_present() has to hold.
  if (frames > settings_.block_size || world_ == nullptr) return false;
  const uint32_t n = frames;
  float* lfe_in = lfe_buffer_.channel(0);
  float* lfe_out = lfe_buffer_.channel(1);
  if (!lfe_channels_.empty()) {
    // The frame count is set first because clearing covers just the current frames. Channel 0
    // takes the mix, channel 1 the filtered result.
    lfe_buffer_.set_frames(n);
    lfe_buffer_.clear_channels();
    for (const int32_t channel : lfe_channels_) dsp::multiply_add(inputs[channel], lfe_gain_, lfe_in, n);
  }
  const auto& sources = world_->direct_sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    ChannelBuffer* buffer = source_buffers_->get(int64_t(i));
    dsp::copy(inputs[sources[i]->caller_value], buffer->channel(0), n);
    buffer->set_frames(n);
  }
  if (stereo) {
    dsp::clear(out0, n);
    dsp::clear(out1, n);
    for (size_t i = 0; i < sources.size(); ++i) {
      if (sources[i]->muted) continue;
      const Vec3 v = sources[i]->position.minus(listener_->position);
      const float d = v.length();
      // The pan position runs from -1 to 1: a source 3 m away at x = -3 gives -1 and plays on out0
      // alone. At distance 0 there is no direction, so it is centred instead of dividing by 0.
      const auto [g0, g1] = equal_power_pan(d == 0.0f ? 0.0f : v.x / d);
      const float* x = source_buffers_->get(int64_t(i))->channel(0);
      dsp::multiply_add(x, g0 * stereo_gain_, out0, n);
      dsp::multiply_add(x, g1 * stereo_gain_, out1, n);
    }
  } else {
    // Has to precede render(), which reads the corner sources' buffers filled here.
    world_->process_reverb(n);
    dsp::clear(out0, n);
    dsp::clear(out1, n);
    float* pair[2] = {out0, out1};
    ChannelBuffer out = ChannelBuffer::view(pair, n, 2);
    renderer_.render(out);
  }
  // Added equally to both outputs in either mode, and before the output gain, which therefore
  // covers the LFE too.
  if (!lfe_channels_.empty()) {
    lfe_filter_.process(lfe_in, lfe_out, n);
    dsp::accumulate(lfe_out, out0, n);
    dsp::accumulate(lfe_out, out1, n);
  }
  if (output_gain_ != 1.0f) {
    dsp::scale(out0, output_gain_, n);
    dsp::scale(out1, output_gain_, n);
  }
  return true;
}

void RenderCore::teardown() {
  // The renderer goes first, while the listener and sources it is bound to still exist. A repeated
  // call finds world_ null, so the destructor may follow an explicit teardown().
  renderer_.detach();
  if (world_ != nullptr) {
    world_->destroy_room();
    world_->remove_main_listener();
    // Has to come before clear_sources(), since the loop counts the sources to find their slots.
    for (size_t i = 0; i < world_->direct_sources().size(); ++i) source_buffers_->release(uint32_t(i));
    world_->clear_sources();
    world_.reset();
  }
  room_ = nullptr;
  listener_ = nullptr;
  source_buffers_.reset();
  lfe_buffer_ = ChannelBuffer();
  lfe_channels_.clear();
  lfe_filter_.release();
}

}  // namespace v1
}  // namespace vimo::headphones
