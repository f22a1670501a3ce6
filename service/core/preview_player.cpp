// The preview player: one output device for the whole service and one
// playback at a time, of a whole source or of one element.

#include "service/core/preview_player.h"

#include "service/core/vse_server.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kPlayerBlock = 512;
constexpr double kStartRate = 48000.0;

// No input channels, output channels 0 to 15.
juce::String openPlayerDevice(juce::AudioIODevice& device, double rate) {
  juce::BigInteger outputs;
  outputs.setRange(0, 16, true);
  return device.open(juce::BigInteger(), outputs, rate, kPlayerBlock);
}

// Stops what plays (inside a player change); the source stays recorded.
void releasePlaying(player_state::state& playing) {
  if (!playing.source) return;
  playing.source->releasePlayback(playing.elementId >= 1 ? playing.elementId : 0);
}

// Whether a call of `usrId` about `sourceId` concerns what plays: the same
// source (any, for 0 or less) started by that user (any user for 0).
bool concernsPlayback(const player_state::state& playing, std::int64_t usrId, std::int32_t sourceId) {
  if (playing.sourceId == 0 || !playing.source) return false;
  if (sourceId > 0 && sourceId != playing.sourceId) return false;
  return usrId == 0 || usrId == playing.userId;
}

}  // namespace

preview_player::preview_player(vse_server& server) : server_(server) {}

void preview_player::initPlayer() {
  audioDeviceManager = std::make_unique<juce::AudioDeviceManager>();
  if (playerDeviceType) {
    if (auto type = playerDeviceType()) audioDeviceManager->addAudioDeviceType(std::move(type));
  }
  audioDeviceManager->initialise(0, 2, nullptr, true);
  juce::AudioIODevice* device = audioDeviceManager->getCurrentAudioDevice();
  if (device == nullptr) return;
  if (device->isOpen()) device->close();
  if (openPlayerDevice(*device, kStartRate).isNotEmpty()) return;
  device->stop();
  device->start(&player);
  std::printf("\nvse_server : player output device nr out chan : %d",
              device->getActiveOutputChannels().countNumberOfSetBits());
  std::fflush(stdout);
}

void preview_player::setPlayerSamplerate(int rate) {
  if (!audioDeviceManager) return;
  juce::AudioIODevice* device = audioDeviceManager->getCurrentAudioDevice();
  if (device == nullptr) return;
  if (device->isOpen()) device->close();

  double chosen = rate;
  double closest = 0.0;
  double distance = 1000000.0;
  bool exact = false;
  for (const double available : device->getAvailableSampleRates()) {
    const double d = std::abs(available - rate);
    if (d < 0.1) {
      exact = true;
      break;
    }
    if (d < distance) {
      distance = d;
      closest = available;
    }
  }
  if (!exact) {
    std::printf("\nVSE_server setPlayerSamplerate to %d  ->  closest SR = %.1f", rate, closest);
    std::fflush(stdout);
    chosen = static_cast<int>(closest);
  }
  if (const juce::String error = openPlayerDevice(*device, chosen); error.isNotEmpty()) {
    std::printf("\nVSE_server setPlayerSamplerate error %s \n", error.toRawUTF8());
    std::fflush(stdout);
    return;
  }
  device->stop();
  device->start(&player);
}

void preview_player::playSource(std::int64_t usrId, std::int32_t sourceId, std::int32_t programNr) {
  const auto source = server_.sources.getSource(sourceId, usrId);
  if (!source) return;
  playerState.change([&](player_state::state& playing) {
    releasePlaying(playing);
    playing.userId = usrId;
    playing.sourceId = sourceId;
    playing.programNr = programNr < 0 ? 0 : programNr;
    playing.elementId = -1;
    setPlayerSamplerate(static_cast<int>(source->playbackSampleRate(0)));
    playing.source = source;
    player.setSource(source->playbackAudioSource(0));
    source->startPlayback(0, playing.binaural);
  });
}

void preview_player::playSourceElement(std::int64_t usrId, std::int32_t sourceId, std::int32_t elementId) {
  const auto source = server_.sources.getSource(sourceId, usrId);
  if (!source || elementId < 1) return;
  juce::AudioSource* element = source->playbackAudioSource(elementId);
  if (element == nullptr) return;
  playerState.change([&](player_state::state& playing) {
    releasePlaying(playing);
    playing.userId = usrId;
    playing.sourceId = sourceId;
    playing.elementId = elementId;
    playing.programNr = -1;
    setPlayerSamplerate(static_cast<int>(source->playbackSampleRate(elementId)));
    playing.source = source;
    player.setSource(element);
    source->startPlayback(elementId, playing.binaural);
  });
}

void preview_player::stopPlayer(std::int64_t usrId, std::int32_t sourceId) {
  playerState.change([&](player_state::state& playing) {
    if (!concernsPlayback(playing, usrId, sourceId)) return;
    releasePlaying(playing);
    player.setSource(nullptr);
    playing.source.reset();
    playing.userId = 0;
    playing.sourceId = 0;
    playing.elementId = 0;
  });
}

void preview_player::setPlayerPosition(std::int64_t usrId, std::int32_t sourceId, float fraction) {
  playerState.change([&](player_state::state& playing) {
    if (!concernsPlayback(playing, usrId, sourceId)) return;
    // A playback that ran to its end ignores the move (the source checks).
    playing.source->setPlaybackPosition(playing.elementId >= 1 ? playing.elementId : 0, fraction);
  });
}

float preview_player::setPlayerVolumeDb(float db) {
  const float gain = db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
  const float previous = playerGain.exchange(gain);
  player.setGain(gain);
  playerState.change([db](player_state::state& playing) { playing.volumeDb = db; });
  return previous;
}

std::optional<io::swagger::server::model::Player_info> preview_player::getPlayerInfo(std::int64_t usrId) {
  return playerState.change(
      [usrId](const player_state::state& playing) -> std::optional<io::swagger::server::model::Player_info> {
        if (playing.sourceId < 1 || !playing.source || usrId != playing.userId) return std::nullopt;
        auto info = playing.source->playbackInfo(playing.elementId > 0 ? playing.elementId : 0);
        if (!info) return std::nullopt;
        info->setPlayervol_dB(playing.volumeDb);
        info->setBinaural(playing.binaural);
        return info;
      });
}

void preview_player::setPlayerBinaural(std::int64_t usrId, std::int32_t sourceId, int flag) {
  const auto source = server_.sources.getSource(sourceId, usrId);
  playerState.change([flag](player_state::state& playing) { playing.binaural = flag; });
  if (source) source->setPlaybackBinaural(flag);
}

bool preview_player::playerDrivenBy(std::int64_t usrId) {
  return playerState.change(
      [usrId](const player_state::state& playing) { return playing.sourceId <= 0 || playing.userId == usrId; });
}

std::int32_t preview_player::playerBinauralFlag() {
  return playerState.change([](const player_state::state& playing) { return playing.binaural; });
}
