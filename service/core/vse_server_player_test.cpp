/*
 * Checks the preview player without sound hardware: the device rate, which source plays, who may
 * control it, and the volume. Calls go in through server->preview. On the far side a fake device
 * type writes its opens and starts to a device_log, and a fake source notes its starts, releases
 * and position. The assertions compare those records with snapshots of the player state. The
 * fixture installs both fakes before a source is created or initPlayer runs, and the tests depend
 * on that order.
 */
#include "service/core/server_state.h"
#include "service/core/temp_folder.h"
#include "service/core/testing/stub_source.h"
#include "service/core/vse_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace player_test {

// An output device offering 44,100 and 48,000 Hz that records how it was opened.
struct device_log {
  // In order of opening, so back() is the rate last asked of the device. It needs at least one
  // open before it.
  std::vector<double> openedRates;
  int starts = 0;
};

// Accepts an open at whatever rate is asked and pulls no audio: start() counts the call and drops
// the callback, so no audio thread takes part in the tests.
class stand_in_device : public juce::AudioIODevice {
 public:
  explicit stand_in_device(device_log& log) : juce::AudioIODevice("stand-in", "Stand-in"), log_(log) {}
  juce::StringArray getOutputChannelNames() override { return {"left", "right"}; }
  juce::StringArray getInputChannelNames() override { return {}; }
  juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
  juce::Array<int> getAvailableBufferSizes() override { return {512}; }
  int getDefaultBufferSize() override { return 512; }
  juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int) override {
    log_.openedRates.push_back(rate);
    active_ = outputs;
    // Clears bits 2 to 31: a request for outputs 0 to 31 is left with 0 and 1, which the player
    // then reports as 2 channels.
    active_.setRange(2, 30, false);  // two real channels
    rate_ = rate;
    open_ = true;
    // JUCE reads an empty string as success and other text as the error message.
    return {};
  }
  void close() override { open_ = false; }
  bool isOpen() override { return open_; }
  void start(juce::AudioIODeviceCallback*) override { ++log_.starts; }
  void stop() override {}
  bool isPlaying() override { return false; }
  juce::String getLastError() override { return {}; }
  int getCurrentBufferSizeSamples() override { return 512; }
  double getCurrentSampleRate() override { return rate_; }
  int getCurrentBitDepth() override { return 24; }
  juce::BigInteger getActiveOutputChannels() const override { return active_; }
  juce::BigInteger getActiveInputChannels() const override { return {}; }
  int getOutputLatencyInSamples() override { return 0; }
  int getInputLatencyInSamples() override { return 0; }

 private:
  device_log& log_;
  juce::BigInteger active_;
  double rate_ = 0;
  bool open_ = false;
};

class stand_in_type : public juce::AudioIODeviceType {
 public:
  explicit stand_in_type(device_log& log) : juce::AudioIODeviceType("Stand-in"), log_(log) {}
  void scanForDevices() override {}
  juce::StringArray getDeviceNames(bool) const override { return {"stand-in"}; }
  int getDefaultDeviceIndex(bool) const override { return 0; }
  int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return 0; }
  bool hasSeparateInputsAndOutputs() const override { return false; }
  // The caller owns the returned device and may delete it and ask for another, so the record is
  // kept in the log and not in the device.
  juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override {
    return new stand_in_device(log_);
  }

 private:
  device_log& log_;
};

// A source that records what the player does with it.
class playing_source : public stub_source, public juce::AudioSource {
 public:
  using stub_source::stub_source;

  // Zero and below stand for the whole source, and 7 is the one element that exists. Another
  // number, such as 8, gives null, and the player then has nothing to play.
  juce::AudioSource* playbackAudioSource(std::int32_t elementId) override {
    return elementId <= 0 || elementId == 7 ? this : nullptr;
  }
  void startPlayback(std::int32_t elementId, int binauralFlag) override {
    started.push_back(elementId);
    binaural = binauralFlag;
    info.setIsPlaying(1);
  }
  void releasePlayback(std::int32_t elementId) override {
    released.push_back(elementId);
    info.setIsPlaying(0);
  }
  void setPlaybackPosition(std::int32_t, float fraction) override { position = fraction; }
  std::optional<io::swagger::server::model::Player_info> playbackInfo(std::int32_t) const override { return info; }
  float playbackSampleRate(std::int32_t) const override { return sampleRate; }

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  // JUCE may hand over a buffer with old samples in it, so silence has to be written.
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& block) override { block.clearActiveBufferRegion(); }

  std::vector<std::int32_t> started, released;
  // Here and in position, -1 means the player has passed no value yet; it cannot be confused with
  // a flag of 0 or 1 or a fraction from 0 to 1.
  int binaural = -1;
  float position = -1;
  io::swagger::server::model::Player_info info;
};

class Player : public testing::Test {
 protected:
  Player() {
    // Keeps start-up output out of the test log. GoogleTest allows one stdout capture at a time,
    // so this one ends before a test begins its own.
    testing::internal::CaptureStdout();
    server =
        std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    owner = server->users.createUser("eva", "pw")->id;
    other = server->users.createUser("tom", "pw")->id;
    testing::internal::GetCapturedStdout();
    server->sources.setSourceMaker(
        [](std::int32_t id, std::int64_t usrId) { return std::make_shared<playing_source>(id, usrId); });
    server->preview.playerDeviceType = [this] { return std::make_unique<stand_in_type>(devices); };
  }
  // The player holds a plain pointer to its source, so it is detached while the server's sources
  // still exist.
  ~Player() override { server->preview.player.setSource(nullptr); }

  // The id must exist, as the pointer is dereferenced unchecked. The reference stays valid only
  // while the server keeps the source.
  playing_source& source(std::int32_t id) { return dynamic_cast<playing_source&>(*server->sources.getSource(id, 0)); }

  temp_folder temp;
  // Declared before server and so destroyed after it: devices the server still holds refer to this
  // log.
  device_log devices;
  std::unique_ptr<vse_server> server;
  std::int64_t owner = 0, other = 0;
};

TEST_F(Player, OpensTheDeviceAtTheRequestedOrClosestRate) {
  // One capture spans initPlayer and the change to 44,100 Hz, so the check for "closest SR" covers
  // both.
  testing::internal::CaptureStdout();
  server->preview.initPlayer();
  // Whatever the device manager tried first, the player opens at 48 kHz.
  EXPECT_EQ(devices.openedRates.back(), 48000.0);
  // Setup may start the device more than once, so starts are counted from here.
  const int starts = devices.starts;
  server->preview.setPlayerSamplerate(44100);
  const std::string exact = testing::internal::GetCapturedStdout();
  EXPECT_EQ(devices.openedRates.back(), 44100.0);
  EXPECT_NE(exact.find("\nvse_server : player output device nr out chan : 2"), std::string::npos) << exact;
  EXPECT_EQ(exact.find("closest SR"), std::string::npos);

  testing::internal::CaptureStdout();
  // 44,100 is 12,100 away from 32,000 and 48,000 is 16,000 away, so the lower rate wins.
  server->preview.setPlayerSamplerate(32000);
  const std::string closest = testing::internal::GetCapturedStdout();
  EXPECT_EQ(devices.openedRates.back(), 44100.0);
  EXPECT_NE(closest.find("\nVSE_server setPlayerSamplerate to 32000  ->  closest SR = 44100.0"), std::string::npos);
  // One start for each setPlayerSamplerate call since the count was taken, even the second, which
  // found the device already at 44,100 Hz.
  EXPECT_EQ(devices.starts, starts + 2);
}

TEST_F(Player, WithoutADeviceThePlayerStaysSilentAndTheServiceRunsOn) {
  server->preview.setPlayerSamplerate(48000);  // no device manager yet: nothing happens
  const std::int32_t id = server->sources.createSource(owner);
  server->preview.playSource(owner, id, 0);
  EXPECT_EQ(server->preview.playerState.snapshot().sourceId, id);
  EXPECT_EQ(source(id).started, (std::vector<std::int32_t>{0}));
}

TEST_F(Player, EachPlayReleasesTheLastAndFollowsTheNewRate) {
  server->preview.initPlayer();
  const std::int32_t a = server->sources.createSource(owner);
  const std::int32_t b = server->sources.createSource(owner);
  // Differs from the 48,000 Hz initPlayer chose, so the last opened rate shows whether playing b
  // moved the device.
  source(b).sampleRate = 44100.0f;
  server->preview.playerState.change([](player_state::state& playing) { playing.binaural = 1; });

  server->preview.playSource(owner, a, -3);
  // A program number below zero is stored as 0; element -1 says that the whole source plays.
  EXPECT_EQ(server->preview.playerState.snapshot().programNr, 0);
  EXPECT_EQ(server->preview.playerState.snapshot().elementId, -1);
  EXPECT_EQ(source(a).binaural, 1);
  server->preview.playSource(owner, b, 0);
  EXPECT_EQ(source(a).released, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(server->preview.player.getCurrentSource(), &source(b));
  EXPECT_EQ(devices.openedRates.back(), 44100.0);

  // An element of another source: the whole source b is released first.
  server->preview.playSourceElement(owner, a, 7);
  EXPECT_EQ(source(b).released, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(server->preview.playerState.snapshot().elementId, 7);
  // Program and element exclude each other: the whole source showed 0 and -1, element 7 shows -1
  // and 7.
  EXPECT_EQ(server->preview.playerState.snapshot().programNr, -1);
  EXPECT_EQ(source(a).started, (std::vector<std::int32_t>{0, 7}));
  server->preview.playSourceElement(owner, a, 8);  // no such element: nothing changes
  EXPECT_EQ(server->preview.playerState.snapshot().elementId, 7);
  server->preview.playSource(other, a, 0);  // not the other user's source
  EXPECT_EQ(server->preview.playerState.snapshot().userId, owner);
}

TEST_F(Player, OnlyTheUserWhoStartedAPlaybackMovesReadsOrStopsIt) {
  const std::int32_t a = server->sources.createSource(owner);
  const std::int32_t b = server->sources.createSource(owner);
  server->preview.playSource(owner, a, 0);

  server->preview.setPlayerPosition(other, 0, 0.5f);
  EXPECT_EQ(source(a).position, -1.0f);
  server->preview.setPlayerPosition(owner, a, 0.5f);
  EXPECT_EQ(source(a).position, 0.5f);
  EXPECT_FALSE(server->preview.getPlayerInfo(other).has_value());
  server->preview.setPlayerVolumeDb(-6.0f);
  const auto info = server->preview.getPlayerInfo(owner);
  ASSERT_TRUE(info.has_value());
  // playing_source puts no volume into its info, so the -6 dB comes from the preview player.
  EXPECT_EQ(info->getPlayervol_dB(), -6.0f);

  server->preview.stopPlayer(owner, b);  // another source: nothing
  server->preview.stopPlayer(other, 0);  // another user: nothing
  EXPECT_EQ(server->preview.playerState.snapshot().sourceId, a);
  EXPECT_TRUE(source(a).released.empty());
  // Source id 0 means whatever this user is playing, whereas the id of b above did not match and
  // left a running.
  server->preview.stopPlayer(owner, 0);
  EXPECT_EQ(source(a).released, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(server->preview.playerState.snapshot().sourceId, 0);
  EXPECT_EQ(server->preview.playerState.snapshot().userId, 0);
  EXPECT_EQ(server->preview.player.getCurrentSource(), nullptr);
  EXPECT_FALSE(server->preview.getPlayerInfo(owner).has_value());
}

TEST_F(Player, VolumeIsStoredInDecibelsAndScalesTheOutput) {
  // The return value is the gain before the change: 1 here, and about 0.501 when -144 dB follows
  // -6 dB below.
  EXPECT_EQ(server->preview.setPlayerVolumeDb(-6.0f), 1.0f);
  // 10^(-6/20) is about 0.501; the stored gain and the JUCE player's gain must agree on it.
  EXPECT_NEAR(server->preview.playerGain.load(), 0.501f, 0.001f);
  EXPECT_NEAR(server->preview.player.getGain(), 0.501f, 0.001f);
  EXPECT_EQ(server->preview.playerState.snapshot().volumeDb, -6.0f);
  EXPECT_NEAR(server->preview.setPlayerVolumeDb(-144.0f), 0.501f, 0.001f);
  // The formula alone would give about 0.00000006 for -144 dB, but the gain must be exactly 0.
  EXPECT_EQ(server->preview.playerGain.load(), 0.0f);
  server->preview.setPlayerVolumeDb(0.0f);
  // The gain is worked out from the decibels given, not from the previous gain, so it can return
  // from 0.
  EXPECT_EQ(server->preview.playerGain.load(), 1.0f);
}

TEST_F(Player, TheSavedVolumeScalesTheOutputAfterARestore) {
  server->preview.setPlayerVolumeDb(-6.0f);
  const std::string saved = serverStateText(*server);
  // Moves the volume off the saved value, so the checks below fail if the restore leaves it alone.
  server->preview.setPlayerVolumeDb(0.0f);
  restoreServerStateFrom(*server, juce::JSON::parse(juce::String(saved)));
  EXPECT_EQ(server->preview.playerState.snapshot().volumeDb, -6.0f);
  // Restoring the decibel figure is not enough to change what is heard; both gains have to follow
  // it.
  EXPECT_NEAR(server->preview.playerGain.load(), 0.501f, 0.001f);
  EXPECT_NEAR(server->preview.player.getGain(), 0.501f, 0.001f);
}

}  // namespace player_test
