// The WAV tool against the source: short lossless encodes through the
// registry's "Encoder" table, stored by its MP4 "Writer" table, decoded by
// the zu_mp4_to_wav program built beside this test. The WAV it writes has the
// source's channels, rate, bit depth and length, and equals it sample for
// sample.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/testing/encoder_table.h"
#include "app/testing/material.h"
#include "app/testing/zu_files.h"
#include "comp/api/registry.h"
#include "comp/zu/schema/managed_config.h"
#include "core/io/testing/temp_dir.h"
#include "v3denc/encode/testing/zu_document.h"

extern char** environ;

namespace tools_zu_wav_zu_mp4_to_wav_test {

namespace fs = std::filesystem;

// The tool, found beside this test at run time.
std::string toolPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / "zu_mp4_to_wav").string();
}

// The tool's exit status (-1 when it could not run); its output goes to the
// test's own.
int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  const std::string tool = toolPath();
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The tool's exit status and what it printed on its standard output and
// its standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun runToolCaptured(const std::vector<std::string>& args, const std::string& folder) {
  const std::string out = folder + "/tool.out";
  const std::string err = folder + "/tool.err";
  std::vector<char*> argv;
  const std::string tool = toolPath();
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ToolRun run;
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  const auto text = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  run.out = text(out);
  run.err = text(err);
  return run;
}

// Encodes losslessly through the registry at `rate` and stores the stream as
// an MP4 file through the "Writer" table with the encoder's stream description.
bool encodeToMp4(const std::vector<std::vector<int32_t>>& input, const std::vector<int32_t>& ids, uint32_t bits,
                 const std::string& path, uint32_t rate = 48000) {
  vimo::v3denc::v1::encode::testing::ZuDocument doc;
  doc.rate = rate;
  doc.add_bed(ids, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  vimo_vpm_v1_Block_t block = doc.finish();
  vimo_vpm_v1_Update_t first{};
  block.updates = {1, &first};
  bool written = false;
  const auto store = [&](const vimo_v3denc_v1_api_Encoder_t& encoder, void* instance,
                         const vimo::app::testing::TableEncoding& encoded) {
    const vimo_zu_synchro_Metadata_t* metadata = nullptr;
    written = encoder.metadata(instance, &metadata, 7) == VIMO_RC_OK && metadata != nullptr &&
              vimo::app::testing::write_mp4(encoded, *metadata, path);
  };
  const auto encoded = vimo::app::testing::encode_through_table(block, input, rate, bits, 0, store);
  return !encoded.blobs.empty() && written;
}

struct Wav {
  uint32_t channels = 0, rate = 0, bits = 0;
  uint32_t format = 0, mask = 0;              // the extensible format's speaker mask
  std::vector<std::vector<int32_t>> samples;  // per channel
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// Reads the PCM of a WAV the tool wrote (integer samples, sign-extended).
bool readWav(const std::string& path, Wav& out) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const uint32_t size = le(b, at + 4, 4);
    if (at + 8 + size > b.size()) return false;
    if (id == "fmt ") {
      out.format = le(b, at + 8, 2);
      out.channels = le(b, at + 10, 2);
      out.rate = le(b, at + 12, 4);
      out.bits = le(b, at + 22, 2);
      if (out.format == 0xFFFE && size >= 40) out.mask = le(b, at + 28, 4);
    } else if (id == "data" && out.channels != 0) {
      const uint32_t bytes = out.bits / 8;
      const size_t frames = size / (bytes * out.channels);
      out.samples.assign(out.channels, std::vector<int32_t>(frames));
      for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < out.channels; ++c) {
          const uint32_t raw = le(b, at + 8 + (i * out.channels + c) * bytes, static_cast<int>(bytes));
          const uint32_t shift = 32 - out.bits;
          out.samples[c][i] = static_cast<int32_t>(raw << shift) >> shift;
        }
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// Rewrites the one entry of the file's edit list (version 0, as the writer
// makes it for short files): `duration` frames from `media_time`. The
// movie's timescale is the track's in these files.
bool patchEditList(const std::string& path, uint32_t duration, uint32_t media_time) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i + 28 <= b.size(); ++i) {
    if (std::string(&b[i], 4) != "edts" || std::string(&b[i + 8], 4) != "elst") continue;
    const size_t entry = i + 12 + 8;  // version, flags and count first
    if (b[i + 12] != 0 || b[i + 19] != 1) return false;
    for (int k = 0; k < 4; ++k) {
      b[entry + static_cast<size_t>(k)] = static_cast<char>(duration >> (24 - 8 * k));
      b[entry + 4 + static_cast<size_t>(k)] = static_cast<char>(media_time >> (24 - 8 * k));
    }
    file.clear();
    file.seekp(0);
    file.write(b.data(), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(file.flush());
  }
  return false;
}

uint32_t big32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(k)]);
  return v;
}
void put_big32(std::vector<char>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

struct EditEntry {
  uint32_t duration;
  int32_t media_time;  // -1: an empty edit
};

// Replaces the file's edit list by `entries` (version 0). The boxes around
// it (the movie, the track and the edit box) grow by the entries added, and
// the free box the writer leaves behind the movie shrinks by as much, so that
// the samples stay where the track's chunk offsets put them.
bool setEditList(const std::string& path, const std::vector<EditEntry>& entries) {
  std::vector<char> b;
  {
    std::ifstream in(path, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t elst = 0;
  for (size_t i = 4; i + 24 <= b.size() && elst == 0; ++i)
    if (std::string(&b[i], 4) == "edts" && std::string(&b[i + 8], 4) == "elst") elst = i + 4;
  if (elst == 0 || b[elst + 8] != 0) return false;
  const uint32_t old_count = big32(b, elst + 12);
  const size_t delta = 12 * (entries.size() - old_count);
  // The boxes holding the list, outermost first: each one's size grows.
  for (size_t at = 0, end = b.size(); at + 8 <= end;) {
    const uint32_t size = big32(b, at);
    if (size < 8 || at + size > end) return false;
    if (at < elst && elst < at + size) {
      put_big32(b, at, static_cast<uint32_t>(size + delta));
      end = at + size;
      at += 8;  // the movie, track and edit boxes are plain containers
      continue;
    }
    if (at == elst) {
      put_big32(b, at, static_cast<uint32_t>(size + delta));
      break;
    }
    at += size;
  }
  // The free box after the movie gives the room.
  size_t moov = 0;
  for (size_t at = 0; at + 8 <= b.size(); at += big32(b, at)) {
    if (big32(b, at) < 8) return false;
    if (moov != 0 && std::string(&b[at + 4], 4) == "skip") {
      const uint32_t room = big32(b, at);
      if (room < 8 + delta) return false;
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(at + 8 + delta));
      put_big32(b, at, static_cast<uint32_t>(room - delta));
      break;
    }
    if (std::string(&b[at + 4], 4) == "moov") moov = at + big32(b, at);  // the size before it grew
  }
  std::vector<char> list(12 * entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    put_big32(list, 12 * k, entries[k].duration);
    put_big32(list, 12 * k + 4, static_cast<uint32_t>(entries[k].media_time));
    put_big32(list, 12 * k + 8, 0x00010000);
  }
  put_big32(b, elst + 12, static_cast<uint32_t>(entries.size()));
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(elst + 16),
          b.begin() + static_cast<std::ptrdiff_t>(elst + 16 + 12 * old_count));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(elst + 16), list.begin(), list.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out.flush());
}

// The frames [from, from + count) of every input channel against the WAV's.
void expectFrames(const Wav& got, const std::vector<std::vector<int32_t>>& input, size_t from, size_t count) {
  ASSERT_EQ(got.samples.size(), input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    ASSERT_GE(got.samples[k].size(), count) << "channel " << k;
    size_t mismatches = 0;
    for (size_t i = 0; i < count; ++i) mismatches += got.samples[k][i] != input[k][from + i] ? 1 : 0;
    EXPECT_EQ(mismatches, 0u) << "channel " << k;
  }
}

TEST(ZuMp4ToWav, ALosslessEncodeComesBackBitForBitWithItsChannelsRateAndLength) {
  struct Case {
    std::vector<int32_t> ids;
    uint32_t bits;
    size_t frames;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, 24, 48000 / 4 + 357},  // 5.1, not a whole number of blocks
      {{0, 1}, 16, 3 * 1024},                     // stereo, whole blocks
      {{0, 1}, 24, 2 * 1024 + 13},                // stereo 24-bit, frames past a multiple of 8
  };
  vimo::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids.size() << " channels, " << c.bits << " bit, " << c.frames << " frames");
    const auto input = vimo::app::testing::material(c.ids.size(), c.frames, c.bits, 7 + c.bits);
    const std::string name = "lossless_" + std::to_string(c.ids.size());
    const std::string mp4 = dir / (name + ".mp4");
    ASSERT_TRUE(encodeToMp4(input, c.ids, c.bits, mp4));

    // As the writer stores it: the track's edit list presents whole blocks,
    // the source first and silence after it up to the end of its last block.
    ASSERT_EQ(runTool({mp4, dir / (name + ".wav")}), 0);
    Wav got;
    ASSERT_TRUE(readWav(dir / (name + ".wav"), got));
    EXPECT_EQ(got.channels, c.ids.size());
    EXPECT_EQ(got.rate, 48000u);
    EXPECT_EQ(got.bits, c.bits);
    expectFrames(got, input, 0, c.frames);
    for (const auto& channel : got.samples) {
      ASSERT_GE(channel.size(), c.frames);
      EXPECT_LT(channel.size(), c.frames + 1024);
      EXPECT_EQ(std::count(channel.begin() + static_cast<std::ptrdiff_t>(c.frames), channel.end(), 0),
                static_cast<std::ptrdiff_t>(channel.size() - c.frames));
    }

    // An edit list of the source's true length gives exactly the source.
    ASSERT_TRUE(patchEditList(mp4, static_cast<uint32_t>(c.frames), 0));
    ASSERT_EQ(runTool({mp4, dir / (name + "_true.wav")}), 0);
    Wav exact;
    ASSERT_TRUE(readWav(dir / (name + "_true.wav"), exact));
    for (const auto& channel : exact.samples) EXPECT_EQ(channel.size(), c.frames);
    expectFrames(exact, input, 0, c.frames);

    // An edit that starts later and ends earlier presents just that span.
    ASSERT_TRUE(patchEditList(mp4, static_cast<uint32_t>(c.frames - 150), 100));
    ASSERT_EQ(runTool({mp4, dir / (name + "_span.wav")}), 0);
    Wav span;
    ASSERT_TRUE(readWav(dir / (name + "_span.wav"), span));
    for (const auto& channel : span.samples) EXPECT_EQ(channel.size(), c.frames - 150);
    expectFrames(span, input, 100, c.frames - 150);

    // One that reaches past the decoded stream is refused.
    ASSERT_TRUE(patchEditList(mp4, static_cast<uint32_t>(c.frames + 4096), 0));
    EXPECT_EQ(runTool({mp4, dir / (name + "_long.wav")}), 1);
    EXPECT_FALSE(fs::exists(dir / (name + "_long.wav")));
  }
}

// 16-bit material in a 24-bit stream (as a session encodes a 16-bit WAV)
// comes back as a 16-bit WAV of the source's values, its header the plain
// 16-bit one for stereo (the source's bytes again) and the extensible one
// for 5.1; one sample anywhere with a low byte (its top bit alone
// included) keeps the whole file at 24 bits (the first of all, or one past
// several of the writer's buffers, whose frames written as 16-bit ones move
// to their 24-bit places).
TEST(ZuMp4ToWav, SixteenBitMaterialInA24BitStreamComesBackAs16Bits) {
  struct Case {
    std::vector<int32_t> ids;
    uint32_t rate;
    size_t frames;
    bool stray_low_byte;          // one sample of the source has a low byte
    size_t stray_before_end = 9;  // that sample's place, counted from the end
    int32_t low_byte = 1;         // and that low byte
    size_t stray_channel = 1;     // and its channel
  } cases[] = {
      {{0, 1}, 44100, 3 * 1024 + 77, false},
      {{0, 1, 2, 3, 4, 5}, 48000, 20000 + 5, false},
      {{0, 1}, 44100, 3 * 1024 + 77, true},
      {{0, 1}, 44100, 3 * 1024 + 77, true, 3 * 1024 + 77},
      {{0, 1, 2, 3, 4, 5}, 48000, 40000 + 3, true},
      {{0, 1}, 48000, 2 * 1024 + 5, true, 9, 0x80},
      // The last frame of all (after every whole group of eight), two
      // neighbouring frames inside (odd and even places of a group), the
      // first channel.
      {{0, 1}, 44100, 3 * 1024 + 77, true, 1, 0x40, 0},
      {{0, 1}, 44100, 3 * 1024 + 77, true, 100, 1, 0},
      {{0, 1}, 44100, 3 * 1024 + 77, true, 101, 1, 0},
      {{0, 1}, 44100, 4 * 1024 + 3, true, 1, 1, 1},
      {{0, 1, 2, 3, 4, 5}, 48000, 20000 + 5, true, 20000 + 5, 1, 0},
  };
  vimo::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids.size() << " channels at " << c.rate << " Hz, " << c.frames << " frames"
                                    << (c.stray_low_byte ? ", one sample with a low byte" : ""));
    auto input = vimo::app::testing::material(c.ids.size(), c.frames, 16, 11);
    for (auto& channel : input)
      for (int32_t& v : channel) v *= 256;
    if (c.stray_low_byte) input[c.stray_channel][c.frames - c.stray_before_end] += c.low_byte;
    const std::string name = "as24_" + std::to_string(c.ids.size()) + "_" + std::to_string(c.frames) +
                             (c.stray_low_byte ? "_stray" + std::to_string(c.stray_before_end) + "_" +
                                                     std::to_string(c.low_byte) + "_" + std::to_string(c.stray_channel)
                                               : "");
    const std::string mp4 = dir / (name + ".mp4");
    // Handed over as a 24-bit stream, as the service hands 16-bit material over.
    ASSERT_TRUE(encodeToMp4(input, c.ids, 24, mp4, c.rate));
    ASSERT_TRUE(patchEditList(mp4, static_cast<uint32_t>(c.frames), 0));
    const ToolRun run = runToolCaptured({mp4, dir / (name + ".wav")}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Wav got;
    ASSERT_TRUE(readWav(dir / (name + ".wav"), got));
    EXPECT_EQ(got.channels, c.ids.size());
    EXPECT_EQ(got.rate, c.rate);
    const uint32_t bits = c.stray_low_byte ? 24 : 16;
    EXPECT_EQ(got.bits, bits);
    EXPECT_NE(run.out.find(", " + std::to_string(bits) + " bit, "), std::string::npos) << run.out;
    auto expected = input;
    if (!c.stray_low_byte)
      for (auto& channel : expected)
        for (int32_t& v : channel) v /= 256;
    for (const auto& channel : got.samples) EXPECT_EQ(channel.size(), c.frames);
    expectFrames(got, expected, 0, c.frames);
    // Nothing past the frames: the file is exactly its header and data.
    const uint64_t header = c.ids.size() > 2 || bits > 16 ? 68 : 44;
    EXPECT_EQ(fs::file_size(dir / (name + ".wav")), header + c.frames * c.ids.size() * bits / 8);
  }
}

// A pipe is written into as the frames come: its header cannot be written
// again nor its frames moved, so 16-bit material in a 24-bit stream goes
// out at the stream's 24 bits, the values as they were handed over.
TEST(ZuMp4ToWav, APipeTakesA24BitStreamAt24Bits) {
  vimo::testing::TempDir dir;
  const size_t frames = 2 * 1024 + 5;
  auto input = vimo::app::testing::material(2, frames, 16, 5);
  for (auto& channel : input)
    for (int32_t& v : channel) v *= 256;
  const std::string mp4 = dir / "pipe.mp4";
  ASSERT_TRUE(encodeToMp4(input, {0, 1}, 24, mp4));
  ASSERT_TRUE(patchEditList(mp4, static_cast<uint32_t>(frames), 0));
  const std::string pipe = dir / "pipe.wav";
  const std::string copy = dir / "copy.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reader copies what the pipe carries into a file of its own (given
  // up after two minutes should the tool never open the pipe).
  const std::string command = "timeout 120 cat '" + pipe + "' > '" + copy + "' & '" + toolPath() + "' '" + mp4 + "' '" +
                              pipe + "' >/dev/null 2>&1; status=$?; wait; exit $status";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_fifo(pipe));
  Wav got;
  ASSERT_TRUE(readWav(copy, got));
  EXPECT_EQ(got.bits, 24u);
  for (const auto& channel : got.samples) EXPECT_EQ(channel.size(), frames);
  expectFrames(got, input, 0, frames);
}

// Edit lists of several entries: silence where an edit is empty, spans of
// the stream in order with gaps between them, and spans out of order (the
// stream is then kept whole first); each entry in turn in the WAV.
TEST(ZuMp4ToWav, EveryEditOfAListIsPresentedInTurn) {
  const std::vector<int32_t> ids = {0, 1, 2, 3, 4, 5};
  constexpr size_t kFrames = 3 * 1024 + 100;
  const auto input = vimo::app::testing::material(ids.size(), kFrames, 24, 11);
  vimo::testing::TempDir dir;
  const std::string mp4 = dir / "edits.mp4";
  ASSERT_TRUE(encodeToMp4(input, ids, 24, mp4));
  const std::vector<std::vector<EditEntry>> lists = {
      {{50, -1}, {300, 10}, {20, -1}},                // silence around one span
      {{100, 0}, {200, 900}, {7, 3000}},              // in order, with gaps
      {{100, 2000}, {250, 0}, {30, -1}, {60, 1990}},  // out of order, overlapping
  };
  for (size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE(l);
    ASSERT_TRUE(setEditList(mp4, lists[l]));
    const std::string wav = dir / ("edits_" + std::to_string(l) + ".wav");
    ASSERT_EQ(runTool({mp4, wav}), 0);
    Wav got;
    ASSERT_TRUE(readWav(wav, got));
    std::vector<std::vector<int32_t>> expected(ids.size());
    for (const EditEntry& e : lists[l])
      for (size_t k = 0; k < ids.size(); ++k)
        for (uint32_t i = 0; i < e.duration; ++i)
          expected[k].push_back(e.media_time < 0 ? 0 : input[k][static_cast<size_t>(e.media_time) + i]);
    EXPECT_EQ(got.samples, expected);
  }
  // An edit past the stream fails and leaves no WAV, wherever it lies.
  ASSERT_TRUE(setEditList(mp4, {{100, 0}, {100, static_cast<int32_t>(kFrames + 2048)}}));
  EXPECT_EQ(runTool({mp4, dir / "edits_past.wav"}), 1);
  EXPECT_FALSE(fs::exists(dir / "edits_past.wav"));
}

// A chunk the track places beyond the end of the file: the tool fails and
// leaves no WAV (and no partial file) behind.
// An MP4 file's bytes and its chunk offsets (the "stco" box's entries), to
// be moved about and stored again.
struct ChunkedFile {
  std::vector<char> bytes;
  size_t stco = 0;  // where the box's contents begin
  uint32_t chunks = 0;

  bool read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (size_t i = 4; i + 12 <= bytes.size() && stco == 0; ++i)
      if (std::string(&bytes[i], 4) == "stco") stco = i + 4;
    chunks = stco != 0 ? big32(bytes, stco + 4) : 0;
    return chunks > 0;
  }
  // The offset entry of chunk k.
  size_t entry(uint32_t k) const { return stco + 8 + 4 * size_t{k}; }
  bool store(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  }
};

TEST(ZuMp4ToWav, SamplesOutsideTheFileFailWithoutAWav) {
  const std::vector<int32_t> ids = {0, 1};
  const auto input = vimo::app::testing::material(ids.size(), 4 * 1024, 16, 5);
  vimo::testing::TempDir dir;
  const std::string mp4 = dir / "outside.mp4";
  ASSERT_TRUE(encodeToMp4(input, ids, 16, mp4));
  ChunkedFile f;
  ASSERT_TRUE(f.read(mp4));
  put_big32(f.bytes, f.entry(f.chunks - 1), static_cast<uint32_t>(f.bytes.size() + 4096));  // the last chunk
  ASSERT_TRUE(f.store(mp4));
  const std::string wav = dir / "outside.wav";
  EXPECT_EQ(runTool({mp4, wav}), 1);
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_FALSE(fs::exists(wav + ".part"));
}

// The samples are read where the file lies in memory: a last sample that
// ends where the file (and a page of it) ends is read up to its last byte
// and no further, and one that would reach a byte past it is refused (read,
// it would fault past the page).
TEST(ZuMp4ToWav, TheLastSampleMayEndWhereTheFileEndsButNotPastIt) {
  const std::vector<int32_t> ids = {0, 1};
  constexpr size_t kFrames = 4 * 1024;
  const auto input = vimo::app::testing::material(ids.size(), kFrames, 24, 9);
  vimo::testing::TempDir dir;
  const std::string mp4 = dir / "page.mp4";
  ASSERT_TRUE(encodeToMp4(input, ids, 24, mp4));
  ChunkedFile f;
  ASSERT_TRUE(f.read(mp4));
  std::vector<char>& b = f.bytes;
  // The media data's last chunk copied to the end of the file, in a free
  // box sized so that the file fills whole pages, and the chunk read from
  // there. (A chunk runs to the end of the media data.)
  size_t mdat_end = 0;
  for (size_t at = 0; at + 8 <= b.size(); at += big32(b, at)) {
    ASSERT_GE(big32(b, at), 8u);
    if (std::string(&b[at + 4], 4) == "mdat") mdat_end = at + big32(b, at);
  }
  const size_t entry = f.entry(f.chunks - 1);
  const uint32_t chunk = big32(b, entry);
  ASSERT_LT(chunk, mdat_end);
  const std::vector<char> moved(b.begin() + chunk, b.begin() + static_cast<std::ptrdiff_t>(mdat_end));
  const size_t pad = (4096 - (b.size() + 8 + moved.size()) % 4096) % 4096;
  const size_t box = b.size();
  b.resize(box + 8 + pad);
  put_big32(b, box, static_cast<uint32_t>(8 + pad + moved.size()));
  std::copy_n("free", 4, b.begin() + static_cast<std::ptrdiff_t>(box + 4));
  b.insert(b.end(), moved.begin(), moved.end());
  ASSERT_EQ(b.size() % 4096, 0u);
  const auto last = static_cast<uint32_t>(b.size() - moved.size());
  put_big32(b, entry, last);
  ASSERT_TRUE(f.store(mp4));
  ASSERT_EQ(runTool({mp4, dir / "page.wav"}), 0);
  Wav got;
  ASSERT_TRUE(readWav(dir / "page.wav", got));
  expectFrames(got, input, 0, kFrames);

  // The last sample one byte longer ends a byte past the file (the sizes
  // follow the "stsz" box's version, flags, common size and count).
  size_t stsz = 0;
  for (size_t i = 4; i + 16 <= b.size() && stsz == 0; ++i)
    if (std::string(&b[i], 4) == "stsz") stsz = i + 4;
  ASSERT_NE(stsz, 0u);
  ASSERT_EQ(big32(b, stsz + 4), 0u);  // a size per sample
  const uint32_t samples = big32(b, stsz + 8);
  ASSERT_GT(samples, 0u);
  const size_t size_at = stsz + 12 + 4 * size_t{samples - 1};
  put_big32(b, size_at, big32(b, size_at) + 1);
  const std::string past = dir / "past.mp4";
  ASSERT_TRUE(f.store(past));
  EXPECT_EQ(runTool({past, dir / "past.wav"}), 1);
  EXPECT_FALSE(fs::exists(dir / "past.wav"));
}

// The WAV carries the speaker mask of its channels where their channel id
// order is the WAV order of their positions, and none (0) where it is not
// (7.1, whose sides the WAV order puts after its backs).
TEST(ZuMp4ToWav, TheWavNamesTheSpeakersOfItsChannels) {
  struct Case {
    const char* name;
    std::vector<int32_t> ids;
    uint32_t mask;
  } cases[] = {
      {"3.0", {0, 1, 2}, 0x7},
      {"5.1", {0, 1, 2, 3, 4, 5}, 0x3F},
      {"5.1.4", {0, 1, 2, 3, 4, 5, 9, 10, 13, 14}, 0x2D03F},
      {"7.1", {0, 1, 2, 3, 4, 5, 7, 8}, 0},
  };
  vimo::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = vimo::app::testing::material(c.ids.size(), 1024, 24, 11);
    const std::string mp4 = dir / (std::string(c.name) + ".mp4");
    ASSERT_TRUE(encodeToMp4(input, c.ids, 24, mp4));
    const std::string wav = dir / (std::string(c.name) + ".wav");
    ASSERT_EQ(runTool({mp4, wav}), 0);
    Wav got;
    ASSERT_TRUE(readWav(wav, got));
    EXPECT_EQ(got.format, 0xFFFEu);
    EXPECT_EQ(got.mask, c.mask);
    expectFrames(got, input, 0, 1024);
  }
}

// A file the MP4 reader cannot read: the reason in one line on standard
// error and nothing else; the reader's box tree and error lines only when
// asked for.
TEST(ZuMp4ToWav, AnUnreadableFileGivesItsReasonInOneLine) {
  vimo::testing::TempDir dir;
  const std::string junk = dir / "junk.mp4";
  std::ofstream(junk) << std::string(8, '\0') << "free" << std::string(64, 'x');
  const ToolRun plain = runToolCaptured({junk, dir / "junk.wav"}, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err.rfind("zu_mp4_to_wav: cannot read ", 0), 0u) << plain.err;
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;

  const ToolRun shown = runToolCaptured({"--boxes", junk, dir / "junk.wav"}, dir.path());
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.out.find("Error when trying to parse box at file offset: "), std::string::npos) << shown.out;
  EXPECT_NE(shown.err.find(plain.err), std::string::npos) << shown.err;  // the reader's own lines, then the reason
}

TEST(ZuMp4ToWav, WhatIsNoZuMp4FailsWithoutAWav) {
  vimo::testing::TempDir dir;
  const std::string junk = dir / "junk.mp4";
  std::ofstream(junk) << "not an mp4 file at all";
  const std::string wav = dir / "junk.wav";
  EXPECT_EQ(runTool({junk, wav}), 1);
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_EQ(runTool({dir / "missing.mp4", wav}), 1);
  EXPECT_EQ(runTool({junk}), 2);  // usage
}

// A file's bytes (none when it cannot be read).
std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output name already taken: a file there is replaced whole by the new
// WAV (however long it was) and nothing is left beside it; a failed run
// leaves it as it was; a directory there is refused and kept.
TEST(ZuMp4ToWav, AnExistingOutputIsReplacedOnlyBySuccess) {
  vimo::testing::TempDir dir;
  const std::string mp4 = dir / "replace.mp4";
  ASSERT_TRUE(encodeToMp4(vimo::app::testing::material(2, 4 * 1024, 16, 9), {0, 1}, 16, mp4));
  const std::string fresh = dir / "fresh.wav";
  ASSERT_EQ(runTool({mp4, fresh}), 0);
  const std::string wanted = bytes(fresh);
  ASSERT_FALSE(wanted.empty());

  const std::string wav = dir / "taken.wav";
  const std::string old(wanted.size() * 3, 'x');
  std::ofstream(wav, std::ios::binary) << old;
  EXPECT_EQ(runTool({mp4, wav}), 0);
  EXPECT_EQ(bytes(wav), wanted);
  EXPECT_FALSE(fs::exists(wav + ".part"));

  std::ofstream(wav, std::ios::binary | std::ios::trunc) << old;
  EXPECT_EQ(runTool({dir / "missing.mp4", wav}), 1);
  EXPECT_EQ(bytes(wav), old);

  const std::string folder = dir / "folder.wav";
  ASSERT_TRUE(fs::create_directory(folder));
  EXPECT_EQ(runTool({mp4, folder}), 1);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder + ".part"));

  // A link leads to the file replaced and stays; a dangling one is itself
  // replaced by the file.
  const std::string target = dir / "target.wav";
  const std::string link = dir / "link.wav";
  std::ofstream(target, std::ios::binary) << old;
  fs::create_symlink(target, link);
  EXPECT_EQ(runTool({mp4, link}), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(bytes(target), wanted);
  EXPECT_FALSE(fs::exists(target + ".part"));
  const std::string dangling = dir / "dangling.wav";
  fs::create_symlink(dir / "nowhere.wav", dangling);
  EXPECT_EQ(runTool({mp4, dangling}), 0);
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_EQ(bytes(dangling), wanted);

  // A device is written into, not replaced.
  EXPECT_EQ(runTool({mp4, "/dev/null"}), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists("/dev/null.part"));
}

// The tool run by the shell with a limit on the size of the files it
// writes (in blocks of 512 bytes), its standard error kept in `errors`;
// its exit status.
int runLimited(const std::vector<std::string>& args, int blocks, const std::string& errors) {
  std::string command = "ulimit -f " + std::to_string(blocks) + "; trap '' XFSZ; exec '" + toolPath() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>'" + errors + "' >/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes that fail midway leave the file at the output name as it was and
// nothing beside it, and say why; so does a device that takes no more.
TEST(ZuMp4ToWav, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  vimo::testing::TempDir dir;
  const std::string mp4 = dir / "cut.mp4";
  ASSERT_TRUE(encodeToMp4(vimo::app::testing::material(2, 64 * 1024, 16, 5), {0, 1}, 16, mp4));
  const std::string wav = dir / "kept.wav";
  const std::string errors = dir / "errors.txt";
  std::ofstream(wav, std::ios::binary) << "the old file";
  // 64 KiB: the WAV (256 KiB of samples) stops in its first writes.
  ASSERT_EQ(runLimited({mp4, wav}, 128, errors), 1);
  EXPECT_EQ(bytes(wav), "the old file");
  EXPECT_FALSE(fs::exists(wav + ".part"));
  EXPECT_NE(bytes(errors).find("cannot write " + wav + ".part: "), std::string::npos) << bytes(errors);

  ASSERT_EQ(runLimited({mp4, "/dev/full"}, 1 << 20, errors), 1);
  EXPECT_NE(bytes(errors).find("cannot write /dev/full: "), std::string::npos) << bytes(errors);
  const std::string nowhere = dir / "missing/x.wav";
  ASSERT_EQ(runLimited({mp4, nowhere}, 1 << 20, errors), 1);
  EXPECT_NE(bytes(errors).find("cannot create " + nowhere + ".part: "), std::string::npos) << bytes(errors);
}

}  // namespace tools_zu_wav_zu_mp4_to_wav_test
