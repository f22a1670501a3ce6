#pragma once
// The scene the version-1 render engine renders: one shoebox room, the
// direct sources the caller feeds, the first-order image sources the walls
// make of them, the late reverberation's virtual sources, the listeners and
// the renderers bound to it. Renderers hear of every source that enters or
// leaves, so each keeps exactly one encoder per source it takes.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "comp/headphones/v1_buffers.h"
#include "comp/headphones/v1_reverb.h"
#include "comp/headphones/v1_scene.h"

namespace vimo::headphones {

class World;
class Room;
class RoomReverb;
namespace renderer {
class Interface;
}

struct WorldSettings {
  uint32_t block_size = 0;
  uint32_t sample_rate = 0;
};

struct Listener {
  Vec3 position;
  World* world = nullptr;
  float scale = 1.0f;       // multiplies distances for gain and delay
  uint32_t min_delay = 0;   // samples subtracted from every distance delay
  bool fixed_gain = false;  // every source at unit distance gain
};

class SceneSource {
 public:
  static constexpr int32_t kNoBuffer = -100;

  World* world = nullptr;
  Vec3 position;
  bool no_distance = false;  // no delay, unit gain, no image sources
  bool is_virtual = false;   // image sources and reverberation sources
  bool muted = false;
  std::array<SceneSource*, 6> images{};
  uint8_t order = 0;  // reflection order
  Room* room = nullptr;
  int32_t buffer_index = kNoBuffer;  // >= 0: input pool; < 0: auxiliary pool
  SceneSource* parent = nullptr;
  int32_t caller_value = 0;

  // Mirrors a source inside the room into its six walls, or removes its
  // images when it lies outside; a no-distance source has none.
  void update_image_sources(Room& room);
  void remove_image_sources();
};

class Room {
 public:
  Room();
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  void init(World* world, const Vec3& centre, const Vec3& size);
  bool contains(const Vec3& p) const { return box.contains(p); }
  Vec3 mirror(int wall, const Vec3& p) const { return box.mirror(wall, p); }
  // Creates the late reverberation when `on` and none exists, destroys it
  // when off.
  void enable_reverb(bool on, const WorldSettings* settings);

  RoomBox box;
  World* world = nullptr;
  float wall_low_hz = 160.0f;
  float wall_high_hz = 2000.0f;
  float reflection_gain = 1.0f;
  RoomReverbNetwork::Settings reverb;  // gain, pre-delay, RT60, damping, damping frequency
  std::unique_ptr<RoomReverb> reverberation;
};

class World {
 public:
  World() = default;
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void set_pools(ChannelBufferPool* input, const WorldSettings* settings);
  Room* create_room(const Vec3& centre, const Vec3& size);
  void destroy_room();
  Listener* add_main_listener(const Vec3& position, float scale);
  Listener* add_reverb_listener(const Vec3& position, float scale);
  void remove_main_listener();
  void remove_reverb_listener();
  SceneSource* add_source(const Vec3& position, bool no_distance, int32_t buffer_index);
  SceneSource* add_virtual_source(const Vec3& position, bool no_distance, int32_t buffer_index, SceneSource* parent,
                                  Room* room);
  void remove_virtual_source(SceneSource* source);
  void clear_sources();
  void add_renderer(renderer::Interface* r);
  void remove_renderer(renderer::Interface* r);
  // Negative indices address the auxiliary pool, the others the input pool.
  ChannelBuffer* buffer(int32_t index);
  Room* room_at(const Vec3& p);
  void update();
  void process_reverb(uint32_t frames);

  Room* room() { return room_.get(); }
  Listener* reverb_listener() { return reverb_listener_.get(); }
  const std::vector<std::unique_ptr<SceneSource>>& direct_sources() const { return direct_; }
  const std::vector<std::unique_ptr<SceneSource>>& virtual_sources() const { return virtual_; }
  ChannelBufferPool& aux_pool() { return aux_pool_; }
  const WorldSettings* settings() const { return settings_; }
  uint8_t source_count = 0;

 private:
  void announce_removed(SceneSource* source);
  // Creates a source, appends it to `list` and announces it to every renderer.
  SceneSource* insert(std::vector<std::unique_ptr<SceneSource>>& list, const Vec3& position, bool no_distance,
                      int32_t buffer_index, SceneSource* parent, Room* room, bool is_virtual);

  std::unique_ptr<Room> room_;
  std::vector<std::unique_ptr<SceneSource>> direct_;
  std::vector<std::unique_ptr<SceneSource>> virtual_;
  std::unique_ptr<Listener> main_listener_;
  std::unique_ptr<Listener> reverb_listener_;
  std::vector<renderer::Interface*> renderers_;
  ChannelBufferPool* input_pool_ = nullptr;
  ChannelBufferPool aux_pool_;
  const WorldSettings* settings_ = nullptr;
};

}  // namespace vimo::headphones
