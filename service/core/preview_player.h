#pragma once

#include "service/core/player_state.h"
#include "service/model/player_info.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class vse_server;

// The preview player: one output device for the whole service and one
// playback at a time, of a whole source or of one element.
class preview_player {
 public:
  explicit preview_player(vse_server& server);

  preview_player(const preview_player&) = delete;
  preview_player& operator=(const preview_player&) = delete;

  // The device callback pulls blocks from whatever source is attached to
  // `player`; the device manager exists once the player is set up.
  juce::AudioSourcePlayer player;
  std::unique_ptr<juce::AudioDeviceManager> audioDeviceManager;
  player_state playerState;             // what plays, for whom, and the volume
  std::atomic<float> playerGain{1.0f};  // linear, read by the audio callback
  // Adds an audio device type of its own before the player opens a device
  // (tests give a stand-in; none uses the platform's).
  std::function<std::unique_ptr<juce::AudioIODeviceType>()> playerDeviceType;

  // Opens the default output device (48 kHz, 512 samples); without a
  // device the service runs on without a player.
  void initPlayer();
  // Plays a whole source (its first programme) or one element from the
  // start, releasing what played before.
  void playSource(std::int64_t usrId, std::int32_t sourceId, std::int32_t programNr);
  void playSourceElement(std::int64_t usrId, std::int32_t sourceId, std::int32_t elementId);
  // Stops the playback of that source (any, for 0 or less) when the user
  // started it; the service's own stop (source changes, shut-down) passes
  // user 0, which stops whoever plays.
  void stopPlayer(std::int64_t usrId, std::int32_t sourceId);
  // Moves the user's playback of that source (any, for 0 or less).
  void setPlayerPosition(std::int64_t usrId, std::int32_t sourceId, float fraction);
  // Sets the output volume; returns the previous linear gain.
  float setPlayerVolumeDb(float db);
  // Reopens the device at its available rate closest to `rate`.
  void setPlayerSamplerate(int rate);
  // The play state of what the user plays; none when idle or another user plays.
  std::optional<io::swagger::server::model::Player_info> getPlayerInfo(std::int64_t usrId);
  void setPlayerBinaural(std::int64_t usrId, std::int32_t sourceId, int flag);
  // Whether the user may drive the player: nothing plays, or he plays it.
  bool playerDrivenBy(std::int64_t usrId);
  // The binaural flag the next playback starts with.
  std::int32_t playerBinauralFlag();

 private:
  vse_server& server_;
};
