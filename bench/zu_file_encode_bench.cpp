// bench-deps: comp_zu_format comp_vpm comp_zu_mp4 v3denc
// A lossless Zu encode of a WAV file (16- or 24-bit PCM; 2 channels coded as
// a stereo bed, 6 as 5.1, 12 as 7.1.4) through the encoder object and the
// concurrent back-end, with 1, 2, 3 and 4 workers and the initialisation's
// latency factor 0 (one block in flight) or 2 (four times the latency, so
// the workers may run ahead on later blocks). The file is named by the
// environment variable VIMO_BENCH_WAV (the benchmark is skipped without it);
// bench/real_music_figures makes such files from real music and runs this
// beside `flac -5` on them, one process per encode, so that the CPU time of
// the whole process (every thread) is what a comparison per CPU-second
// needs. BM_LosslessFile codes the bed alone (the scalable set off);
// BM_DefaultDocumentFile codes the document the service writes by default
// (the scalable set, and the stereo fallback bed of a multichannel bed). The label `unit_hash` (FNV-1a over every
// delivered unit, the stream-switch data fixed) shows whether two builds write the same bits (bench/zu_same_bits): only
// hashes made within one minute compare, as the configuration carries the minute of the encode.
//
// BM_WavToMp4File is the road a user takes: the WAV file read through a
// file descriptor in reads of 16 frames of 1,024 and written to the
// engine's published "Encoder" table 1,024 frames a write (as a session
// writes its frames), each piece de-interleaved by the table's fill
// callback, and every delivered unit handed,
// with the stream description the encoder gives, to the published MP4
// "Writer" table (fast start, as the service writes a file) into the file
// VIMO_BENCH_MP4 (kept), or into a temporary file removed at the end; with
// 0 to 4 workers (0: the encoder's default count), at the least latency. Its
// counters split the caller's thread CPU time (sections that never wait,
// timed by the steady clock): read_cpu_s (the reads and
// de-interleaving), writer_cpu_s (every call of the writer's table, from
// construction to finish; of it writer_open_cpu_s, the construction, which
// creates the file and writes its first boxes, writer_finish_cpu_s, the
// movie box and the close, and writer_write_s, the write system calls that
// hand the file's bytes to the kernel, timed where this program defines
// write(2)), description_cpu_s (the encoder's stream
// description fetched for every unit, as the service does), road_cpu_s
// (the whole encode on the caller's thread, which with one worker runs
// the encode's tasks too), and peak_rss_mb, the process's largest resident set (VmHWM: a figure of this
// process alone, where the wait4 of a spawned process also counts the
// parent's memory at the spawn).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comp/zu/mp4/api.h"
#include "v3denc/encoder/encoder_api.h"
#include "v3denc/encoder/testing/zu_encoding.h"

namespace {

namespace enc = vimo::v3denc::v1::encode;

// A PCM WAV file mapped into memory: the encode reads its samples from the
// mapping as it asks for them, a channel and a range at a time, as a tool
// that streams a file does. (Holding the whole file as 32-bit channels, 35
// MB for a 30-s 5.1 file, cost a tenth of the process's CPU time in page
// faults, zeroing and their release at exit.)
struct Wav {
  uint32_t rate = 0;
  uint32_t bits = 0;
  uint32_t count = 0;  // channels
  size_t frames = 0;
  const uint8_t* data = nullptr;  // the first frame
  size_t data_offset = 0;         // of the first frame in the file
  std::string path;

  // n samples of a channel from frame `start`.
  void read(uint64_t channel, int64_t start, int64_t n, int32_t* out) const {
    const size_t width = bits / 8;
    const size_t step = width * count;
    const uint8_t* q = data + static_cast<size_t>(start) * step + channel * width;
    if (width == 3) {
      // Four bytes a sample, the top one dropped; the last sample of the
      // data, whose fourth byte may lie past the file, byte by byte.
      const bool last = static_cast<size_t>(start + n) == frames && channel + 1 == count;
      int64_t i = 0;
      for (const int64_t whole = last ? n - 1 : n; i < whole; ++i, q += step) {
        uint32_t word = 0;
        std::memcpy(&word, q, 4);
        out[i] = static_cast<int32_t>(word << 8) >> 8;
      }
      for (; i < n; ++i, q += step)
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(q[0] << 8 | q[1] << 16 | q[2] << 24)) >> 8;
    } else {
      for (int64_t i = 0; i < n; ++i, q += step) out[i] = static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
    }
  }
};

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Maps the file and finds its fmt and data chunks (PCM or extensible PCM,
// 16 or 24 bits); false for anything else. The mapping lasts as long as the
// process.
bool map_wav(const char* path, Wav& wav) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 12) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return false;
  (void)::madvise(mapped, size, MADV_SEQUENTIAL);
  const auto* file = static_cast<const uint8_t*>(mapped);
  if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) return false;
  for (size_t at = 12; at + 8 <= size;) {
    const uint8_t* chunk = file + at;
    const size_t length = le(chunk + 4, 4);
    const size_t body = at + 8;
    if (length > size - body) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
      wav.count = le(chunk + 8 + 2, 2);
      wav.rate = le(chunk + 8 + 4, 4);
      wav.bits = le(chunk + 8 + 14, 2);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (wav.count == 0 || (wav.bits != 16 && wav.bits != 24)) return false;
      wav.frames = length / (wav.bits / 8 * wav.count);
      wav.data = file + body;
      wav.data_offset = body;
      wav.path = path;
      return wav.frames != 0;
    }
    at = body + length + (length & 1);
  }
  return false;
}

const Wav* input() {
  static const Wav* wav = [] {
    static Wav w;
    const char* path = std::getenv("VIMO_BENCH_WAV");
    return path != nullptr && map_wav(path, w) ? &w : nullptr;
  }();
  return wav;
}

std::vector<int32_t> layout_of(size_t channels) {
  switch (channels) {
    case 2:
      return {0, 1};
    case 6:
      return {0, 1, 2, 3, 4, 5};
    case 12:
      // L R C LFE Ls Rs Lb Rb, height left/right, height left/right back.
      return {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 16, 17};
    default:
      return {};
  }
}

// FNV-1a over 8-byte words (and the last bytes one by one): the hash of
// every unit costs a few milliseconds, not the 4 % of the encode that a
// byte at a time did.
struct UnitHash {
  uint64_t value = 1469598103934665603ULL;
  void add(const std::vector<uint8_t>& bytes) { add(bytes.data(), bytes.size()); }
  void add(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + at, 8);
      value = (value ^ word) * 1099511628211ULL;
    }
    for (; at < size; ++at) value = (value ^ bytes[at]) * 1099511628211ULL;
  }
};

// One encode of the file as a lossless bed; `scalable`: the document the
// service writes by default (the scalable set on, and for more than two
// channels the stereo fallback bed with it), otherwise the plain encode.
void encode_file(benchmark::State& state, bool scalable) {
  const Wav* wav = input();
  if (wav == nullptr) return state.SkipWithError("VIMO_BENCH_WAV names no 16- or 24-bit PCM WAV file");
  const auto layout = layout_of(wav->count);
  if (layout.empty()) return state.SkipWithError("the file has not 2, 6 or 12 channels");
  const auto threads = static_cast<uint32_t>(state.range(0));
  const auto latency_factor = static_cast<uint32_t>(state.range(1));
  UnitHash hash;
  uint64_t bytes = 0;
  for (auto _ : state) {
    enc::testing::ZuDocument doc;
    doc.rate = wav->rate;
    doc.add_bed(layout, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    doc.scalable = scalable;
    enc::testing::ZuEncoding run;
    run.latency_factor = latency_factor;
    run.keep_blobs = false;
    hash = {};
    run.on_blob = [&hash](const std::vector<uint8_t>& blob) { hash.add(blob); };
    enc::testing::ZuMaterial material;
    material.channels = wav->count;
    material.length = static_cast<int64_t>(wav->frames);
    material.read = [wav](uint64_t channel, int64_t start, int64_t n, int32_t* out) {
      wav->read(channel, start, n, out);
    };
    if (enc::testing::encode_zu(run, doc, material, wav->bits, threads) != VIMO_RC_OK)
      return state.SkipWithError(run.last_message().c_str());
    bytes = run.bytes;
  }
  const double seconds = static_cast<double>(wav->frames) / wav->rate;
  state.counters["audio_s"] = seconds;
  state.counters["bytes"] = static_cast<double>(bytes);
  // In full as the label: a counter prints only a few digits.
  char label[32];
  std::snprintf(label, sizeof label, "unit_hash=%016llx", static_cast<unsigned long long>(hash.value));
  state.SetLabel(label);
}

// The CPU time of the calling thread, in seconds.
double thread_cpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's peak resident set in megabytes (VmHWM), 0 when unknown.
double peak_rss_mb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(status);
  return kb / 1024;
}

// The steady clock in seconds: the sections timed on the road never wait,
// so their wall time is their CPU time, and the clock is read without a
// system call (the thread's CPU clock costs one, some 0.6 us, which was 8 %
// of a stereo encode when read around every callback).
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The time of the write system calls a thread makes while `timing_writes`
// is set: the road sets it around the writer's calls, whose file's bytes
// go out through write(2), which this program defines below. For a new
// file most of it is the kernel's own work on the file's bytes (its pages
// allocated, cleared and filled), the part of the writer's time that
// every coder writing the same bytes pays.
thread_local bool timing_writes = false;
thread_local double write_seconds = 0;

}  // namespace

// In place of the C library's write(2), which it calls as the system call
// it is, timing it on a thread that asks for it.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (!timing_writes) return ::syscall(SYS_write, fd, data, size);
  const double begin = now();
  const ssize_t written = ::syscall(SYS_write, fd, data, size);
  write_seconds += now() - begin;
  return written;
}

namespace {

// Times the write system calls of the scope's thread.
struct TimedWrites {
  TimedWrites() { timing_writes = true; }
  ~TimedWrites() { timing_writes = false; }
  TimedWrites(const TimedWrites&) = delete;
  TimedWrites& operator=(const TimedWrites&) = delete;
};

// The road of BM_WavToMp4File: what its callbacks share.
struct Road {
  static constexpr int64_t kFrames = 1024;              // a session's frame
  static constexpr int64_t kReadFrames = 16 * kFrames;  // a read of the file
  static constexpr uint32_t kEncode = 7;                // the document's Zu encode
  const Wav* wav = nullptr;
  int fd = -1;
  std::vector<uint8_t> piece;  // the interleaved bytes of frames [at, at + have)
  int64_t at = 0;
  int64_t have = 0;
  const vimo_v3denc_v1_api_Encoder_t* encoder = nullptr;
  const vimo_zu_mp4_v1_api_Writer_t* writer = nullptr;
  void* encoder_instance = nullptr;
  void* writer_instance = nullptr;
  UnitHash hash;
  uint64_t bytes = 0;
  bool failed = false;
  double read_cpu = 0;
  double writer_cpu = 0;
  double writer_open_cpu = 0;
  double writer_finish_cpu = 0;
  double description_cpu = 0;
  std::string message;  // the encoder's last error

  static void on_message(void*, void* user, const vimo_v3denc_v1_parameter_Message_t* m) {
    if (m->type == vimo_v3denc_v1_parameter_MessageType_Error && m->cstring.has_value() && m->cstring.value != nullptr)
      static_cast<Road*>(user)->message = m->cstring.value;
  }

  // Holds frames [start, start + n) in the piece, reading on from the
  // file (kReadFrames frames at a time, as a streaming reader buffers);
  // false on a failed read.
  bool hold(int64_t start, int64_t n) {
    if (start >= at && start + n <= at + have) return true;
    const size_t step = wav->bits / 8 * wav->count;
    const int64_t first = at + have;
    if (start < first) return false;  // the road reads forward only
    have = std::min<int64_t>(kReadFrames, static_cast<int64_t>(wav->frames) - first);
    at = first;
    const size_t want = static_cast<size_t>(have) * step;
    // One byte more: a 24-bit sample is loaded as four bytes.
    piece.resize(want + 1);
    for (size_t got = 0; got < want;) {
      const ssize_t r = ::read(fd, piece.data() + got, want - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return start + n <= at + have;
  }

  // The fill callback: channel `channel` of the range from the piece (the
  // encoder asks for the frames just written), zeros past the file's end.
  static vimo_bool_t fill(void*, void* user, uint32_t channel, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                          vimo_audio_sample_Type_t, uint32_t, void* destination) {
    auto& road = *static_cast<Road*>(user);
    const double begin = now();
    auto* out = static_cast<int32_t*>(destination);
    const int64_t n = std::max<int64_t>(range->end - range->start, 0);
    const int64_t length = static_cast<int64_t>(road.wav->frames);
    const int64_t inside = std::clamp<int64_t>(length - range->start, 0, n);
    if (inside > 0 && (range->start < road.at || range->start + inside > road.at + road.have)) return 0;
    const int64_t have = channel < road.wav->count ? inside : 0;
    if (have > 0) {
      const Wav& w = *road.wav;
      const size_t width = w.bits / 8;
      const size_t step = width * w.count;
      const uint8_t* q = road.piece.data() + static_cast<size_t>(range->start - road.at) * step + channel * width;
      if (width == 3) {
        for (int64_t i = 0; i < have; ++i, q += step) {
          uint32_t word = 0;
          std::memcpy(&word, q, 4);
          out[i] = static_cast<int32_t>(word << 8) >> 8;
        }
      } else if (w.count == 2) {
        // 16-bit stereo, the common file: each frame read as one 32-bit
        // word and the channel's half taken, a loop the compiler runs
        // several frames at a time (a load per sample at the frame's stride
        // was 4 % of the road's instructions).
        const uint8_t* frame = q - channel * width;
        // The channel's half moved to the top and shifted down with its sign.
        const uint32_t up = channel == 0 ? 16 : 0;
        for (int64_t i = 0; i < have; ++i) {
          uint32_t word = 0;
          std::memcpy(&word, frame + 4 * i, 4);
          out[i] = static_cast<int32_t>(word << up) >> 16;
        }
      } else {
        for (int64_t i = 0; i < have; ++i, q += step) {
          int16_t value = 0;
          std::memcpy(&value, q, 2);
          out[i] = value;
        }
      }
    }
    std::fill(out + have, out + n, 0);
    road.read_cpu += now() - begin;
    return 1;
  }

  // The blob callback: the stream description and the unit to the writer,
  // the unit lasting up to the file's last frame (as the service's files do).
  static vimo_bool_t blob(void*, void* user, uint32_t encode, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                          vimo_binary_Buffer_const_t bytes) {
    auto& road = *static_cast<Road*>(user);
    if (encode != kEncode || bytes.size == 0) return 1;
    const double begin = now();
    const vimo_zu_synchro_Metadata_t* description = nullptr;
    bool ok =
        road.encoder->metadata(road.encoder_instance, &description, kEncode) == VIMO_RC_OK && description != nullptr;
    const double described = now();
    road.description_cpu += described - begin;
    const TimedWrites timed;
    ok = ok && road.writer->set_stream_info(road.writer_instance, description) == VIMO_RC_OK;
    const int64_t length = static_cast<int64_t>(road.wav->frames);
    const int64_t last = (length * static_cast<int64_t>(range->sample_rate) + road.wav->rate - 1) / road.wav->rate;
    const int64_t end = std::max(std::min(range->end, last), range->start);
    ok = ok && road.writer->write(road.writer_instance, bytes, static_cast<uint32_t>(end - range->start)) == VIMO_RC_OK;
    road.writer_cpu += now() - described;
    road.bytes += bytes.size;
    road.hash.add(bytes.data, bytes.size);
    road.failed = road.failed || !ok;
    return ok ? 1 : 0;
  }
};

// One encode of the file (the plain lossless bed) from the WAV file to an
// MP4 file through the published tables.
void BM_WavToMp4File(benchmark::State& state) {
  const Wav* wav = input();
  if (wav == nullptr) return state.SkipWithError("VIMO_BENCH_WAV names no 16- or 24-bit PCM WAV file");
  const auto layout = layout_of(wav->count);
  if (layout.empty()) return state.SkipWithError("the file has not 2, 6 or 12 channels");
  const char* kept = std::getenv("VIMO_BENCH_MP4");
  const std::string mp4 =
      kept != nullptr ? std::string(kept) : "/tmp/zu_wav_to_mp4_bench." + std::to_string(::getpid()) + ".mp4";
  Road road;
  double road_cpu = 0;
  for (auto _ : state) {
    road = Road{};
    write_seconds = 0;
    road.wav = wav;
    road.encoder = vimo_v3denc_v1_api_Encoder_get();
    road.writer = vimo_zu_mp4_v1_api_Writer_get();
    const double begin = thread_cpu();
    road.fd = ::open(wav->path.c_str(), O_RDONLY);
    if (road.fd < 0 || ::lseek(road.fd, static_cast<off_t>(wav->data_offset), SEEK_SET) < 0)
      return state.SkipWithError("cannot read the WAV file");
    (void)::posix_fadvise(road.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    enc::testing::ZuDocument doc;
    doc.rate = wav->rate;
    doc.add_bed(layout, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
    doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
    vimo_vpm_v1_Block_t document = doc.finish();
    vimo_vpm_v1_Update_t first{};
    document.updates = {1, &first};

    vimo_v3denc_v1_parameter_Static_t statics{};
    statics.user_data = &road;
    statics.message_callback = &Road::on_message;
    statics.thread_count = static_cast<uint32_t>(state.range(0));
    statics.has_timeout = 1;
    statics.timeout = 60.0F;
    std::vector<uint64_t> encoder_memory(road.encoder->header.instance_size(&statics) / 8 + 1);
    road.encoder_instance = road.encoder->header.construct(encoder_memory.data(), &statics);
    if (road.encoder_instance == nullptr) return state.SkipWithError("no encoder");
    vimo_v3denc_v1_parameter_Initialize_t init{};
    init.block = document;
    init.sample_rate = wav->rate;
    init.bit_depth = wav->bits;
    init.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    init.latency_factor = {1, 0};
    vimo_ReturnCode_t rc = road.encoder->initialize(road.encoder_instance, &init);

    const vimo_zu_synchro_Metadata_t* description = nullptr;
    if (rc == VIMO_RC_OK) rc = road.encoder->metadata(road.encoder_instance, &description, Road::kEncode);
    std::vector<uint64_t> writer_memory;
    if (rc == VIMO_RC_OK && description != nullptr) {
      vimo_zu_mp4_v1_writer_parameter_Static_t parameters{};
      parameters.output_mode = vimo::zu::mp4::writer::kFastStart;
      parameters.output_path = mp4.c_str();
      parameters.synchro = *description;
      parameters.content_length = {1, static_cast<uint32_t>(wav->frames)};
      const char* tools[1] = {"zu_file_encode_bench"};
      parameters.custom_versions = {1, tools};
      const double construct_begin = now();
      const TimedWrites timed;
      writer_memory.resize(road.writer->header.instance_size(&parameters) / 8 + 1);
      road.writer_instance = road.writer->header.construct(writer_memory.data(), &parameters);
      road.writer_open_cpu = now() - construct_begin;
      road.writer_cpu += road.writer_open_cpu;
    }
    if (road.writer_instance == nullptr) rc = VIMO_RC_ERROR;
    for (int64_t at = 0; rc == VIMO_RC_OK && at < static_cast<int64_t>(wav->frames); at += Road::kFrames) {
      const double read_begin = now();
      const int64_t n = std::min<int64_t>(Road::kFrames, static_cast<int64_t>(wav->frames) - at);
      if (!road.hold(at, n)) rc = VIMO_RC_ERROR;
      road.read_cpu += now() - read_begin;
      const vimo_v3denc_v1_parameter_SampleRange_t range{at, at + n, wav->rate};
      if (rc == VIMO_RC_OK) rc = road.encoder->write(road.encoder_instance, &range, &Road::fill, nullptr, 0, 0);
      if (rc == VIMO_RC_OK) rc = road.encoder->read(road.encoder_instance, &Road::blob, nullptr);
    }
    if (rc == VIMO_RC_OK) rc = road.encoder->flush(road.encoder_instance);
    if (rc == VIMO_RC_OK) rc = road.encoder->read(road.encoder_instance, &Road::blob, nullptr);
    if (rc == VIMO_RC_OK && road.failed) rc = VIMO_RC_ERROR;
    const double finish_begin = now();
    if (road.writer_instance != nullptr) {
      const TimedWrites timed;
      if (rc == VIMO_RC_OK) rc = road.writer->finish(road.writer_instance);
      road.writer->header.destruct(road.writer_instance);
    }
    road.writer_finish_cpu = now() - finish_begin;
    road.writer_cpu += road.writer_finish_cpu;
    road.encoder->header.destruct(road.encoder_instance);
    ::close(road.fd);
    road_cpu = thread_cpu() - begin;
    if (rc != VIMO_RC_OK) {
      road.message = "the encode failed (" + std::to_string(rc) + "): " + road.message;
      return state.SkipWithError(road.message.c_str());
    }
  }
  if (kept == nullptr) (void)std::remove(mp4.c_str());
  state.counters["audio_s"] = static_cast<double>(wav->frames) / wav->rate;
  state.counters["bytes"] = static_cast<double>(road.bytes);
  state.counters["read_cpu_s"] = road.read_cpu;
  state.counters["writer_cpu_s"] = road.writer_cpu;
  state.counters["writer_open_cpu_s"] = road.writer_open_cpu;
  state.counters["writer_finish_cpu_s"] = road.writer_finish_cpu;
  state.counters["writer_write_s"] = write_seconds;
  state.counters["description_cpu_s"] = road.description_cpu;
  state.counters["road_cpu_s"] = road_cpu;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  char label[32];
  std::snprintf(label, sizeof label, "unit_hash=%016llx", static_cast<unsigned long long>(road.hash.value));
  state.SetLabel(label);
}

void BM_LosslessFile(benchmark::State& state) { encode_file(state, false); }
void BM_DefaultDocumentFile(benchmark::State& state) { encode_file(state, true); }

// A process per measured encode (bench/real_music_figures).
#define VIMO_FILE_ENCODE(name)                  \
  BENCHMARK(name)                               \
      ->ArgNames({"workers", "latency_factor"}) \
      ->ArgsProduct({{1, 2, 3, 4}, {0, 1, 2}})  \
      ->MeasureProcessCPUTime()                 \
      ->UseRealTime()                           \
      ->Unit(benchmark::kMillisecond)           \
      ->Iterations(1)
VIMO_FILE_ENCODE(BM_LosslessFile);
VIMO_FILE_ENCODE(BM_DefaultDocumentFile);
BENCHMARK(BM_WavToMp4File)
    ->ArgNames({"workers"})
    ->DenseRange(0, 4)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
