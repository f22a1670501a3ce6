/*
 * Turns each source that a renderer accepts into a mixing step: the input is delayed and scaled by
 * distance, then added to the output. Along the way, an encoder below the renderer's highest order
 * leaves a wall-filtered copy of its input in an auxiliary buffer, which the encoders of its image
 * sources read as their input. A parent therefore has to run before its children within a block.
 * Gains and delays are computed in init and update, and process uses them as they stand.
 */
#include "comp/headphones/v1_encoders.h"

#include <algorithm>

#include "comp/headphones/dsp.h"
#include "comp/headphones/v1_world.h"

namespace vimo::headphones {
namespace encoder {

// An aux_slot of 0 is the value before init and is not given back to the pool.
Base::~Base() {
  if (world_ != nullptr && aux_slot > 0) world_->aux_pool().release(uint32_t(aux_slot));
}

void Base::write_output(const float* y, uint32_t n, ChannelBuffer& out) { dsp::accumulate(y, out.channel(0), n); }

void Base::init(SceneSource* s, renderer::Interface* r) {
  source = s;
  renderer = r;
  settings = r->settings;
  world_ = r->world;
  if (!s->no_distance) delay = std::make_unique<DelayLine>();
  const Room* room = s->room != nullptr ? s->room : world_->room();
  const float low = room != nullptr ? room->wall_low_hz : 160.0f;
  const float high = room != nullptr ? room->wall_high_hz : 2000.0f;
  const dsp::BiquadCoefficients c = dsp::design_band_pass_edges(low, high, settings->sample_rate);
  const float section[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
  wall_filter.configure(2, section);
  // Only encoders already in the list can be found, so a parent has to be added before its image
  // sources. Without a match parent stays null and the source reads its own world buffer.
  if (s->order > 0) {
    for (const auto& e : r->encoders) {
      if (e->source == s->parent) {
        parent = e.get();
        break;
      }
    }
  }
  const uint32_t slot = world_->aux_pool().first_free();
  world_->aux_pool().ensure(settings->block_size, slot);
  aux_slot = int32_t(slot);
  own_buffer = ChannelBuffer(settings->block_size, 1);
  // Has to come before set_length, because it computes delay_samples.
  compute_gains();
  if (delay != nullptr) delay->set_length(uint32_t(delay_samples));
  update_direction();
}

void Base::compute_gains() {
  const Listener& listener = *renderer->listener;
  const float d = source->position.distance(listener.position);
  // The qualifier is needed, since the member distance_gain hides the function of that name.
  distance_gain = source->no_distance || listener.fixed_gain ? 1.0f : encoder::distance_gain(d, listener.scale);
  if (delay != nullptr) {
    const float f = source->is_virtual ? renderer->image_distance_factor : 1.0f;
    // At 48000 Hz, with both factors 1, a distance of 17 gives 48000 * 17 / 340 = 2400 samples; a
    // min_delay of 100 leaves 2300. A source nearer than min_delay allows is clamped to 0.
    const auto samples = int64_t((f * listener.scale) * (float(settings->sample_rate) * d) / kSpeedOfSound);
    delay_samples = int32_t(std::max<int64_t>(0, samples - int64_t(listener.min_delay)));
  }
  output_gain = distance_gain;
  if (source->order > 0) {
    const Room* room = source->room != nullptr ? source->room : world_->room();
    if (room != nullptr) output_gain *= room->reflection_gain;
  }
}

void Base::update() {
  compute_gains();
  if (delay != nullptr) delay->resize(uint32_t(delay_samples));
  update_direction();
}

void Base::process(const float* x, ChannelBuffer& out) {
  const uint32_t n = std::min(out.frames(), own_buffer.capacity());
  // The filter takes the input before delay and gain, so an image source applies only its own.
  // With max_order 1, a source of order 0 fills its buffer and one of order 1 skips this.
  if (source->order < renderer->max_order) {
    if (ChannelBuffer* aux = world_->aux_pool().get(aux_slot)) wall_filter.process(x, aux->channel(0), n);
  }
  const float* y = x;
  float* own = own_buffer.channel(0);
  if (delay != nullptr && delay->length() != 0) {
    delay->process(x, own, n);
    y = own;
  }
  if (output_gain != 1.0f) {
    // Without a delay y still points at the caller's input, which other encoders may read too, so
    // the scaled copy goes to own_buffer.
    if (y == x) {
      dsp::scale_to(x, output_gain, own, n);
      y = own;
    } else {
      dsp::scale(own, output_gain, n);
    }
  }
  write_output(y, n, out);
}

}  // namespace encoder

namespace renderer {

Interface::~Interface() { Interface::detach(); }

void Interface::init(Listener* l, uint8_t order, float factor, const WorldSettings* s, bool image, bool no_distance,
                     uint16_t channels) {
  listener = l;
  world = l->world;
  settings = s;
  max_order = order;
  image_distance_factor = factor;
  accept_image = image;
  accept_no_distance = no_distance;
  channel_count = channels;
  // Registration comes last, because accepts and the encoders' init read the fields set above.
  world->add_renderer(this);
}

void Interface::detach() {
  // A second call finds world null and skips this, so the destructors of Mono and of the base can
  // both detach.
  if (world != nullptr) world->remove_renderer(this);
  encoders.clear();
  world = nullptr;
  listener = nullptr;
  settings = nullptr;
  max_order = 0;
  image_distance_factor = 0.0f;
  accept_image = false;
  accept_no_distance = false;
  channel_count = 0;
}

bool Interface::accepts(const SceneSource& s) const {
  if (s.order > max_order) return false;
  if (s.is_virtual && !accept_image) return false;
  return !(s.no_distance && !accept_no_distance);
}

void Interface::on_source_added(SceneSource* source, int32_t buffer_index) {
  if (!accepts(*source)) return;
  encoders.push_back(create_encoder(source, buffer_index));
}

void Interface::on_source_removed(SceneSource* source) {
  if (!accepts(*source)) return;
  std::erase_if(encoders, [&](const auto& e) { return e->source == source; });
}

void Interface::process_encoders(ChannelBuffer& out) {
  for (const auto& e : encoders) {
    const SceneSource& s = *e->source;
    if (s.muted) continue;
    // Image sources fall silent without reflections; the reverberation's
    // virtual sources (no-distance) still play.
    if (!render_reflections && s.is_virtual && !s.no_distance) continue;
    ChannelBuffer* in =
        e->parent != nullptr ? world->aux_pool().get(e->parent->aux_slot) : world->buffer(s.buffer_index);
    if (in == nullptr) continue;
    e->process(in->channel(0), out);
  }
}

void Interface::update_encoders() {
  for (const auto& e : encoders) e->update();
}

Mono::~Mono() { detach(); }

std::unique_ptr<encoder::Base> Mono::create_encoder(SceneSource* source, int32_t) {
  auto e = std::make_unique<encoder::Mono>();
  e->init(source, this);
  return e;
}

}  // namespace renderer
}  // namespace vimo::headphones
