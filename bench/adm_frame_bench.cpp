// bench-deps: service_sources
// Reading an ADM file frame by frame: every bed and object channel of
// 1,200-sample frames of a 16-channel BW64 file (an 8-channel bed and 8 mono
// objects), against memcpy of the same channel bytes in the same run.
// "allocs/frame" counts allocations after the first frame (it should be 0).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "bench/counting_new.h"
#include "core/io/testing/temp_dir.h"
#include "service/sources/adm/adm_frame_processor.h"
#include "service/sources/adm/adm_lib_write_wrapper.h"

namespace {

// The first kBedChannels tracks belong to the bed and the rest to one object each; the document,
// the reader loop and the buffer indexes all rely on this split.
constexpr int kChannels = 16;
constexpr int kBedChannels = 8;
constexpr int kFrame = 1200;
constexpr int kFrames = 400;  // 10 s at 48 kHz

// An 8-channel DirectSpeakers bed (tracks 1-8) and 8 mono objects (tracks 9-16).
adm::adm_document sixteenTracks() {
  adm::adm_document doc;
  const char* names[] = {"FrontLeft",    "FrontRight",    "FrontCentre", "LowFrequencyEffects",
                         "SurroundLeft", "SurroundRight", "BackLeft",    "BackRight"};
  adm::audio_object bed{"AO_1001", "Bed", {}, {}, {}, {"AP_00011001"}, {}, {}, {}, {}, {}};
  adm::pack_format pack{"AP_00011001", "7.1", adm::pack_kind::direct_speakers, "DirectSpeakers", {}, {}};
  for (int c = 0; c < kBedChannels; ++c) {
    // One decimal digit is appended to ids of fixed width, which works for at most nine bed
    // channels or objects.
    const std::string n = std::to_string(c + 1);
    adm::channel_format channel{"AC_0001100" + n, names[c], adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
    adm::block_format block;
    block.id = "AB_0001100" + n + "_00000001";
    channel.blocks.push_back(block);
    doc.channelFormats.push_back(channel);
    pack.channelFormatRefs.push_back(channel.id);
    bed.trackUidRefs.push_back("ATU_000000" + std::string(c + 1 < 10 ? "0" : "") + n);
  }
  doc.objects.push_back(bed);
  doc.packFormats.push_back(pack);
  for (int o = 0; o < kChannels - kBedChannels; ++o) {
    const std::string n = std::to_string(o + 1);
    const std::string track = std::to_string(kBedChannels + o + 1);
    // The bed is AO_1001, so the objects run from AO_1002 to AO_1009. Their tracks follow the
    // bed's: object 0 gets track 9, padded to ATU_00000009, and object 1 gets ATU_00000010.
    adm::audio_object object{"AO_100" + std::to_string(o + 2),
                             "Object " + n,
                             {},
                             {},
                             {},
                             {"AP_0003100" + n},
                             {},
                             {},
                             {"ATU_000000" + std::string(track.size() < 2 ? "0" : "") + track},
                             {},
                             {}};
    doc.objects.push_back(object);
    doc.packFormats.push_back(
        {"AP_0003100" + n, "Object " + n, adm::pack_kind::objects, "Objects", {"AC_0003100" + n}, {}});
    adm::channel_format channel{"AC_0003100" + n, "Object " + n, adm::pack_kind::objects, "Objects", {}};
    // Ten blocks per object give it a position that changes over time, with azimuths 0, 10 and so
    // on to 90. The block number is a single digit in the id, so ten is the most this form allows.
    for (int b = 0; b < 10; ++b) {
      adm::block_format block;
      block.id = "AB_0003100" + n + "_0000000" + std::to_string(b);
      block.rtime = static_cast<std::uint64_t>(b) * 1000000000ULL;
      block.hasPosition = true;
      block.azimuth = static_cast<float>(b * 10);
      channel.blocks.push_back(block);
    }
    doc.channelFormats.push_back(channel);
  }
  // Declares the UIDs that the bed (1 to 8) and the objects (9 to 16) refer to, with the same zero
  // padding.
  for (int t = 0; t < kChannels; ++t) {
    const std::string n = std::to_string(t + 1);
    doc.trackUids.push_back({"ATU_000000" + std::string(t + 1 < 10 ? "0" : "") + n, 48000u, 24u, "", "", ""});
  }
  return doc;
}

struct Fixture {
  vimo::testing::TempDir dir;
  std::string path;
  std::vector<unsigned char> dataBytes;  // the file's sample bytes, for the memcpy reference
};

// Writes the file on first use and returns the same one afterwards, so repeated benchmark runs
// share it. Only isFloat selects the file: a second bit depth with the same isFloat would get the
// file already written.
const Fixture& fixture(int bits, bool isFloat) {
  static Fixture floatFile;
  static Fixture pcmFile;
  Fixture& f = isFloat ? floatFile : pcmFile;
  if (!f.path.empty()) return f;
  f.path = f.dir / "sixteen.wav";
  admLibWriteWrapper writer;
  if (writer.openFile(f.path, sixteenTracks(), kChannels, 48000, bits, isFloat) != 0) std::abort();
  std::vector<float> frame(static_cast<std::size_t>(kChannels) * kFrame);
  for (int i = 0; i < kFrames; ++i) {
    // A repeatable ramp from -0.5 to 0.499: with s = 200 and i = 3, 1403 % 1000 = 403 gives
    // -0.097.
    for (std::size_t s = 0; s < frame.size(); ++s) frame[s] = static_cast<float>((s * 7 + i) % 1000) / 1000.0f - 0.5f;
    if (writer.writeSamples(frame.data(), kFrame) != 0) std::abort();
  }
  // The file must be closed before it is read back, so that all of it is on disk.
  writer.closeFile(nullptr, 0);
  // Reads from the first byte of the file, so the headers are in dataBytes too.
  std::ifstream in(f.path, std::ios::binary);
  f.dataBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return f;
}

void BM_ReadAdmFrames(benchmark::State& state) {
  const bool isFloat = state.range(0) == 32;
  const Fixture& f = fixture(static_cast<int>(state.range(0)), isFloat);
  Vimo::MixEngine::ADM::ADM_FrameProcessor processor;
  if (processor.open(f.path) != 0) std::abort();
  processor.setFrameSize(kFrame);
  std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kFrame));
  int frame = 0;
  processor.seekFrame(0);
  // -1 means no count has been taken yet. It is taken after the first frame's reads, which leaves
  // the set-up and those reads out of the figure.
  long long before = -1;
  long frames = 0;
  for (auto _ : state) {
    for (int c = 0; c < kBedChannels; ++c) processor.readBedChannel(c, channels[c].data(), 0, kFrame);
    // Object numbers start again at 0, while their buffers follow the bed's eight.
    for (int c = 0; c < kChannels - kBedChannels; ++c)
      processor.readObjectChannel(c, channels[kBedChannels + c].data(), 0, kFrame);
    benchmark::DoNotOptimize(channels.data());
    if (before < 0) before = vimo::bench::new_calls.load();
    ++frames;
    // After the 400th frame the reader goes back to the start, so the benchmark can run for more
    // iterations than the file has frames.
    if (++frame == kFrames) {
      frame = 0;
      processor.seekFrame(0);
    } else {
      processor.nextFrame();
    }
  }
  // Averaged over the frames after the first; a run of a single frame reports 0 instead of
  // dividing by zero.
  state.counters["allocs/frame"] =
      frames > 1 ? static_cast<double>(vimo::bench::new_calls.load() - before) / (frames - 1) : 0;
  // Counts bytes as stored in the file, not the floats delivered: 76,800 per frame at 32 bits and
  // 57,600 at 24.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kFrame * (state.range(0) / 8));
}
BENCHMARK(BM_ReadAdmFrames)->Arg(32)->Arg(24);

// The reference: memcpy of one frame's channel bytes out of the sample data.
void BM_MemcpyChannelBytes(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<int>(state.range(0)), state.range(0) == 32);
  const std::size_t frameBytes = static_cast<std::size_t>(kChannels) * kFrame * (state.range(0) / 8);
  std::vector<unsigned char> target(frameBytes);
  std::size_t offset = 0;
  for (auto _ : state) {
    std::memcpy(target.data(), f.dataBytes.data() + offset, frameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    offset += frameBytes;
    // Starts over when the next copy would run past the end of the data.
    if (offset + frameBytes > f.dataBytes.size()) offset = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
}
BENCHMARK(BM_MemcpyChannelBytes)->Arg(32)->Arg(24);

// The floor of reading through the kernel: one frame's bytes by pread.
void BM_PreadFrameBytes(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<int>(state.range(0)), state.range(0) == 32);
  const std::size_t frameBytes = static_cast<std::size_t>(kChannels) * kFrame * (state.range(0) / 8);
  std::vector<unsigned char> target(frameBytes);
  const int fd = ::open(f.path.c_str(), O_RDONLY);
  std::size_t offset = 0;
  for (auto _ : state) {
    // Each read starts 4,096 bytes further on than offset. The wrap below keeps 8,192 bytes spare,
    // so a read ends at least 4,096 bytes before the end of the file. A failed open also aborts
    // here, since pread on descriptor -1 returns a negative value.
    if (::pread(fd, target.data(), frameBytes, static_cast<off_t>(offset + 4096)) < 0) std::abort();
    benchmark::DoNotOptimize(target.data());
    offset += frameBytes;
    if (offset + frameBytes + 8192 > f.dataBytes.size()) offset = 0;
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes));
}
BENCHMARK(BM_PreadFrameBytes)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
