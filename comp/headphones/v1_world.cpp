/*
 * Keeps the scene's sources and their wall images and tells the bound renderers of each one that
 * comes or goes. World owns rooms, listeners and sources through unique pointers, while a source
 * holds plain pointers to its images, which live in World's virtual list. Additions go through
 * insert() and removals through announce_removed(). update() re-mirrors the direct sources,
 * applies the reverberation settings and derives the main listener's minimum delay.
 */
#include "comp/headphones/v1_world.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "comp/headphones/v1_encoders.h"

namespace vimo::headphones {

void SceneSource::update_image_sources(Room& r) {
  if (no_distance) return;
  if (!r.contains(position)) {
    remove_image_sources();
    return;
  }
  for (int k = 0; k < 6; ++k) {
    const Vec3 p = r.mirror(k, position);
    // An existing image is moved in place, so its pointer stays the same and renderers hear of no
    // removal or addition; only a missing image is created and announced.
    if (images[k] != nullptr) {
      images[k]->position = p;
      images[k]->buffer_index = buffer_index;
    } else {
      images[k] = world->add_virtual_source(p, false, buffer_index, this, &r);
    }
    images[k]->muted = muted;
  }
}

void SceneSource::remove_image_sources() {
  for (auto& image : images) {
    // The slot is cleared before the call, so it does not keep a pointer to a source that World is
    // about to destroy.
    if (image != nullptr) world->remove_virtual_source(std::exchange(image, nullptr));
  }
}

Room::Room() = default;
Room::~Room() = default;

void Room::init(World* w, const Vec3& centre, const Vec3& size) {
  world = w;
  box = {centre, size};
}

void Room::enable_reverb(bool on, const WorldSettings* settings) {
  if (on && reverberation == nullptr) {
    reverberation = std::make_unique<RoomReverb>();
    reverberation->init(this, settings);
  } else if (!on && reverberation != nullptr) {
    reverberation.reset();
  }
}

// The detach loop ends only when renderers_ is empty, so detach() has to lead to
// remove_renderer(). The direct sources and their images go next, and the last loop takes the
// virtual sources that remain.
World::~World() {
  destroy_room();
  while (!renderers_.empty()) renderers_.back()->detach();
  clear_sources();
  while (!virtual_.empty()) remove_virtual_source(virtual_.back().get());
}

void World::set_pools(ChannelBufferPool* input, const WorldSettings* settings) {
  input_pool_ = input;
  settings_ = settings;
}

Room* World::create_room(const Vec3& centre, const Vec3& size) {
  room_ = std::make_unique<Room>();
  room_->init(this, centre, size);
  return room_.get();
}

void World::destroy_room() {
  if (room_ == nullptr) return;
  // unique_ptr::reset() nulls room_ before it deletes the room, so the reverberation is destroyed
  // first, while room() still returns its room.
  room_->reverberation.reset();
  room_.reset();
}

Listener* World::add_main_listener(const Vec3& position, float scale) {
  main_listener_ = std::make_unique<Listener>(Listener{position, this, scale, 0, false});
  return main_listener_.get();
}

Listener* World::add_reverb_listener(const Vec3& position, float scale) {
  reverb_listener_ = std::make_unique<Listener>(Listener{position, this, scale, 0, true});
  return reverb_listener_.get();
}

void World::remove_main_listener() { main_listener_.reset(); }
void World::remove_reverb_listener() { reverb_listener_.reset(); }

SceneSource* World::add_source(const Vec3& position, bool no_distance, int32_t buffer_index) {
  return insert(direct_, position, no_distance, buffer_index, nullptr, nullptr, false);
}

SceneSource* World::add_virtual_source(const Vec3& position, bool no_distance, int32_t buffer_index,
                                       SceneSource* parent, Room* r) {
  return insert(virtual_, position, no_distance, buffer_index, parent, r, true);
}

// Each source is a heap object of its own, so its address survives growth of the list and can be
// kept in `images`. It is announced once its fields are set and it is in the list. The image of a
// direct source (order 0) gets order 1.
SceneSource* World::insert(std::vector<std::unique_ptr<SceneSource>>& list, const Vec3& position, bool no_distance,
                           int32_t buffer_index, SceneSource* parent, Room* r, bool is_virtual) {
  auto source = std::make_unique<SceneSource>();
  source->world = this;
  source->position = position;
  source->no_distance = no_distance;
  source->is_virtual = is_virtual;
  source->order = parent != nullptr ? uint8_t(parent->order + 1) : 0;
  source->room = r;
  source->buffer_index = buffer_index;
  source->parent = parent;
  SceneSource* s = source.get();
  list.push_back(std::move(source));
  for (auto* renderer : renderers_) renderer->on_source_added(s, buffer_index);
  return s;
}

void World::announce_removed(SceneSource* source) {
  for (auto* r : renderers_) r->on_source_removed(source);
}

// Renderers are told while the source still exists, and its own images are removed before it is.
void World::remove_virtual_source(SceneSource* source) {
  announce_removed(source);
  auto it = std::find_if(virtual_.begin(), virtual_.end(), [&](const auto& s) { return s.get() == source; });
  if (it == virtual_.end()) return;
  source->remove_image_sources();
  // The removal of its images may have moved the list.
  it = std::find_if(virtual_.begin(), virtual_.end(), [&](const auto& s) { return s.get() == source; });
  virtual_.erase(it);
}

void World::clear_sources() {
  for (auto& source : direct_) {
    announce_removed(source.get());
    source->remove_image_sources();
  }
  direct_.clear();
}

void World::add_renderer(renderer::Interface* r) {
  // Replays the present sources so that a renderer added late catches up; it joins the list
  // afterwards.
  for (const auto& s : direct_) r->on_source_added(s.get(), s->buffer_index);
  for (const auto& s : virtual_) r->on_source_added(s.get(), s->buffer_index);
  renderers_.push_back(r);
}

void World::remove_renderer(renderer::Interface* r) {
  for (const auto& s : virtual_) r->on_source_removed(s.get());
  for (const auto& s : direct_) r->on_source_removed(s.get());
  renderers_.erase(std::remove(renderers_.begin(), renderers_.end(), r), renderers_.end());
}

ChannelBuffer* World::buffer(int32_t index) {
  // Index -1 means auxiliary slot 1. Widening before the negation keeps the smallest int32_t from
  // overflowing.
  if (index < 0) return aux_pool_.get(-int64_t(index));
  return input_pool_ == nullptr ? nullptr : input_pool_->get(index);
}

Room* World::room_at(const Vec3& p) { return room_ != nullptr && room_->contains(p) ? room_.get() : nullptr; }

void World::update() {
  if (room_ != nullptr) {
    for (const auto& s : direct_) s->update_image_sources(*room_);
    if (room_->reverberation != nullptr) room_->reverberation->apply_settings();
  }
  if (main_listener_ == nullptr) return;
  // The nearest unmuted direct source with distance sets the minimum delay: at 3.4 units, 48 kHz
  // and scale 1 it is 480 samples. If there is none, `found` stays false and the delay is 0
  // instead of one derived from the float maximum.
  float nearest = std::numeric_limits<float>::max();
  bool found = false;
  for (const auto& s : direct_) {
    if (s->is_virtual || s->no_distance || s->muted) continue;
    nearest = std::min(nearest, s->position.distance(main_listener_->position));
    found = true;
  }
  const uint32_t rate = settings_ != nullptr ? settings_->sample_rate : 0;
  main_listener_->min_delay =
      found ? uint32_t(std::max(0, encoder::distance_delay(nearest, rate, main_listener_->scale))) : 0;
}

void World::process_reverb(uint32_t frames) {
  if (room_ != nullptr && room_->reverberation != nullptr) room_->reverberation->process(frames);
}

}  // namespace vimo::headphones
