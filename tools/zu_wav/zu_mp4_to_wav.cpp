// zu_mp4_to_wav: decodes the Zu track of an MP4 file into a WAV file, as a
// client of the engine's published tables does: the file is read through the
// registry's "vimo_zu_mp4"/"Serde" table, the stream described by
// "vimo_zu_decoder"/"UserBlockParser" and decoded by "vimo_zu_decoder"/
// "Decoder". The WAV holds every channel of the stream's beds (in channel id
// order, with their speaker mask where that order is the WAV one), at the
// stream's rate and bit depth (16 bits for a 24-bit stream whose every
// sample is a 16-bit value: 16-bit material, which the service hands the
// encoder as 24-bit values), and exactly the frames the
// track's edit list presents: the decoder's own delay is dropped, then the
// edit list's media time is skipped and its duration kept (without an edit
// list, the track's whole duration).
//
//   zu_mp4_to_wav [--layout MASK] [--boxes] IN.mp4 OUT.wav
//
// A lossless encode decoded this way equals its source sample for sample.
// Exit status 0 on success, 1 on any failure (with the reason on standard
// error). The MP4 reader's account of a file it cannot read (the box tree up
// to the fault) is shown with --boxes only.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "comp/api/registry.h"
#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/mp4/api.h"
#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/queries.h"
#include "core/audio/channel_names.h"
#include "core/std/vector_clones.h"

namespace vimo::api {

// The tables this tool reads through; the registry links exactly these.
std::span<const Getter> linked_getters() {
  static constexpr std::array<Getter, 3> kGetters{
      &header_of<&vimo_zu_mp4_v1_api_Serde_get>,
      &header_of<&vimo_zu_decoder_v1_api_UserBlockParser_get>,
      &header_of<&vimo_zu_decoder_v1_api_Decoder_get>,
  };
  return kGetters;
}

}  // namespace vimo::api

namespace {

constexpr uint32_t kChannelIds = 31;

int fail(const std::string& why) {
  std::fprintf(stderr, "zu_mp4_to_wav: %s\n", why.c_str());
  return 1;
}

std::string code_text(vimo_ReturnCode_t rc) { return std::to_string(rc) + " " + vimo::return_code_text(rc); }

template <typename Table>
const Table* table_of(const char* library, const char* interface, int32_t major, int32_t minor, int32_t patch,
                      int32_t beta) {
  const vimo_api_Descriptor_t* found = nullptr;
  if (vimo_api_get(&found, library, interface, major, minor, patch, beta, vimo::api::git_hash()) != VIMO_RC_OK) {
    return nullptr;
  }
  return reinterpret_cast<const Table*>(found);
}

// An engine instance in memory of its own size, destructed with the memory.
class Instance {
 public:
  Instance(const vimo_api_Descriptor_t& header, const void* parameters)
      : header_(header), memory_(header.instance_size(parameters) / sizeof(uint64_t) + 1) {
    instance_ = header.construct(memory_.data(), parameters);
  }
  ~Instance() {
    if (instance_ != nullptr) header_.destruct(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  void* get() const { return instance_; }

 private:
  const vimo_api_Descriptor_t& header_;
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
};

// One entry of an edit list: `duration` frames from media time `media_time`
// (-1: an empty edit, silence).
struct Edit {
  int64_t media_time;
  uint64_t duration;  // media timescale
};

uint64_t big_endian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The contents of a box the engine's box parser found, read from the file
// without the box's own header.
bool read_contents(std::ifstream& file, const vimo::zu::mp4::v1::parser::Box& box, std::vector<uint8_t>& out) {
  constexpr uint64_t kLimit = uint64_t{1} << 24;  // no header box of a Zu file comes near it
  if (box.size < 8 || box.size > kLimit) return false;
  out.resize(static_cast<size_t>(box.size));
  file.clear();
  file.seekg(static_cast<std::streamoff>(box.offset));
  file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) return false;
  // A 64-bit size field moves the contents by 8 bytes.
  const size_t header = big_endian(out.data(), 4) == 1 ? 16 : 8;
  if (out.size() < header) return false;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return true;
}

// The edit list of the codec track, its durations brought from the movie's
// timescale to the track's. False for a malformed list; an empty result when
// the track has none.
bool read_edit_list(const char* path, uint32_t media_timescale, std::vector<Edit>& edits, std::string& why) {
  namespace parser = vimo::zu::mp4::v1::parser;
  using vimo::zu::mp4::fourcc;
  std::ifstream file(path, std::ios::binary);
  std::vector<parser::Box> boxes;
  if (!file || parser::BoxParser().parse(file, boxes) != VIMO_RC_OK) return why = "the boxes cannot be parsed", false;
  const parser::Box* moov = nullptr;
  if (parser::find_moov(boxes, moov) != VIMO_RC_OK || moov == nullptr) return why = "no movie box", false;
  const parser::Box* trak = nullptr;
  for (const parser::Box* t : parser::find_traks(*moov)) {
    if (trak == nullptr && parser::has_codec_sample_entry(*t)) trak = t;
  }
  if (trak == nullptr) return why = "no Zu track", false;
  const parser::Box* edts = parser::find_child(trak->children, fourcc("edts"));
  if (edts == nullptr) return true;
  const parser::Box* mvhd = parser::find_child(moov->children, fourcc("mvhd"));
  std::vector<uint8_t> header, container;
  if (mvhd == nullptr || !read_contents(file, *mvhd, header) || header.empty()) return why = "no movie header", false;
  const bool v1 = header[0] == 1;
  if (header.size() < (v1 ? 24u : 16u)) return why = "a short movie header", false;
  const auto movie_timescale = static_cast<uint32_t>(big_endian(header.data() + (v1 ? 20 : 12), 4));
  if (movie_timescale == 0) return why = "a movie timescale of 0", false;
  // The edit box is a plain container: its list is one of its children.
  if (!read_contents(file, *edts, container)) return why = "an unreadable edit box", false;
  const uint8_t* list = nullptr;
  size_t size = 0;
  for (size_t at = 0; at + 8 <= container.size();) {
    const uint64_t child = big_endian(container.data() + at, 4);
    if (child < 8 || child > container.size() - at) return why = "an edit box with a broken child", false;
    if (std::memcmp(container.data() + at + 4, "elst", 4) == 0) {
      list = container.data() + at + 8;
      size = static_cast<size_t>(child - 8);
      break;
    }
    at += static_cast<size_t>(child);
  }
  if (list == nullptr) return true;
  if (size < 8) return why = "a short edit list", false;
  const bool wide = list[0] == 1;
  const uint64_t count = big_endian(list + 4, 4);
  const size_t entry = wide ? 20 : 12;
  if ((size - 8) / entry < count) return why = "an edit list shorter than its count", false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = list + 8 + i * entry;
    const uint64_t duration = big_endian(e, wide ? 8 : 4);
    const uint64_t raw_time = big_endian(e + (wide ? 8 : 4), wide ? 8 : 4);
    const int64_t media_time = wide ? static_cast<int64_t>(raw_time)
                                    : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(raw_time)));
    if (big_endian(e + entry - 4, 4) != 0x00010000) return why = "an edit played at another rate than 1", false;
    if (media_time < -1) return why = "an edit before the start of the media", false;
    const auto frames =
        static_cast<uint64_t>(static_cast<unsigned __int128>(duration) * media_timescale / movie_timescale);
    edits.push_back({media_time, frames});
  }
  return true;
}

// The channel ids of the stream's beds.
uint32_t bed_layout(const vimo_zu_decoder_v1_UserBlock_t& block) {
  uint32_t layout = 0;
  for (const auto& bed : block.beds) {
    if (bed.config.tag == VIMO_ZU_USER_BED_CONFIG_Channels) layout |= bed.config.channels.primary_layout;
  }
  return layout;
}

// The speaker position (a bit of the extensible format's channel mask) of
// each channel id, in the WAV order of the bits; 0 for a channel WAV has no
// position for. The surround pair is the rear one of WAV unless the layout
// has a back pair too (7.1), and then the side one.
uint32_t wave_position(uint32_t id, uint32_t layout) {
  const bool backs = (layout & ((1U << VIMO_CHANNEL_ID_LEFT_BACK) | (1U << VIMO_CHANNEL_ID_RIGHT_BACK))) != 0;
  const bool height_backs =
      (layout & ((1U << VIMO_CHANNEL_ID_HEIGHT_LEFT_BACK) | (1U << VIMO_CHANNEL_ID_HEIGHT_RIGHT_BACK))) != 0;
  switch (id) {
    case VIMO_CHANNEL_ID_LEFT:
      return 0x1;
    case VIMO_CHANNEL_ID_RIGHT:
      return 0x2;
    case VIMO_CHANNEL_ID_CENTER:
      return 0x4;
    case VIMO_CHANNEL_ID_LFE:
      return 0x8;
    case VIMO_CHANNEL_ID_LEFT_SURROUND:
      return backs ? 0x200 : 0x10;
    case VIMO_CHANNEL_ID_RIGHT_SURROUND:
      return backs ? 0x400 : 0x20;
    case VIMO_CHANNEL_ID_LEFT_BACK:
      return 0x10;
    case VIMO_CHANNEL_ID_RIGHT_BACK:
      return 0x20;
    case VIMO_CHANNEL_ID_LEFT_CENTER:
      return 0x40;
    case VIMO_CHANNEL_ID_RIGHT_CENTER:
      return 0x80;
    case VIMO_CHANNEL_ID_CENTER_SURROUND:
      return 0x100;
    case VIMO_CHANNEL_ID_TOP:
      return 0x800;
    case VIMO_CHANNEL_ID_HEIGHT_LEFT:
      return 0x1000;
    case VIMO_CHANNEL_ID_HEIGHT_CENTER:
      return 0x2000;
    case VIMO_CHANNEL_ID_HEIGHT_RIGHT:
      return 0x4000;
    case VIMO_CHANNEL_ID_HEIGHT_LEFT_SURROUND:
      return height_backs ? 0 : 0x8000;
    case VIMO_CHANNEL_ID_HEIGHT_CENTER_SURROUND:
      return 0x10000;
    case VIMO_CHANNEL_ID_HEIGHT_RIGHT_SURROUND:
      return height_backs ? 0 : 0x20000;
    case VIMO_CHANNEL_ID_HEIGHT_LEFT_BACK:
      return 0x8000;
    case VIMO_CHANNEL_ID_HEIGHT_RIGHT_BACK:
      return 0x20000;
    default:
      return 0;
  }
}

// The channel mask of channels written in channel id order: a WAV file
// holds its channels in the order of its mask's bits, so a layout whose id
// order is not that order (7.1: its sides come after its backs there), or
// with a channel WAV places nowhere, gets none (0) rather than a mask that
// names the wrong speakers.
uint32_t wave_mask(const std::vector<uint32_t>& ids, uint32_t layout) {
  uint32_t mask = 0;
  uint32_t last = 0;
  for (const uint32_t id : ids) {
    const uint32_t position = wave_position(id, layout);
    if (position <= last) return 0;
    mask |= position;
    last = position;
  }
  return mask;
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PCM WAV file of `count` channels of `frames` at the rate and bit depth
// (the extensible format for more than two channels or more than 16 bits,
// with the speaker mask given, 0 for none: the channel order is printed
// too), written
// as the frames come through a buffer of its own. A file is written under
// a name of its own and takes the asked name only once complete: a failed
// run leaves no WAV (nor touches one already there). A symbolic link at the
// name is followed, so the file it names is the one replaced and the link
// stays. A device or a pipe at the name is written into as it stands, a
// directory refused.
class WavWriter {
 public:
  WavWriter(std::string path, uint32_t count, uint32_t bits, uint32_t mask)
      : path_(std::move(path)), target_(path_), count_(count), bytes_((bits + 7) / 8), mask_(mask) {}
  ~WavWriter() {
    if (file_ != nullptr) {
      std::fclose(file_);
      if (!in_place_) std::remove(part_.c_str());
    }
  }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Why the last step failed.
  const std::string& why() const { return why_; }

  // The header of `frames` frames; false when they do not fit a WAV file or
  // the file cannot be made.
  bool open(uint64_t frames, uint32_t rate, uint32_t bits) {
    const uint64_t data = frames * count_ * bytes_;
    const bool extensible = count_ > 2 || bits > 16;
    const uint32_t format_size = extensible ? 40 : 16;
    if (data + 20 + format_size + 8 > 0xFFFFFFFFull) return failed("the frames do not fit a WAV file", 0);
    frames_ = frames;
    rate_ = rate;
    bits_ = bits;
    if (!choose_target()) return false;
    // 24-bit frames go out as 16-bit ones while every sample is a 16-bit
    // value (see widen); a file written into as it stands cannot be read
    // back, and one without frames keeps its header.
    if (bytes_ == 3 && !in_place_ && frames != 0) {
      width_ = 2;
      bits_ = 16;
    }
    const std::vector<uint8_t> out = header(frames, rate, bits_);
    const std::string& name = written();
    // Read back too where the file may be widened to 24 bits (widen).
    file_ = std::fopen(name.c_str(), in_place_ ? "wb" : "wb+");
    if (file_ == nullptr) return failed("cannot create " + name, errno);
    // The frames come in whole buffers of their own: through the stream's
    // buffer each would be copied in part and written in two calls.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.resize(kBufferFrames * count_ * bytes_ + kSpare);
    return std::fwrite(out.data(), 1, out.size(), file_) == out.size() || failed("cannot write " + name, errno);
  }

  // The bits the file holds (16 for 24-bit frames that are all 16-bit
  // values, once they are written).
  uint32_t bits() const { return bits_; }

 private:
  // The header of `frames` frames at the rate and bit depth.
  std::vector<uint8_t> header(uint64_t frames, uint32_t rate, uint32_t bits) const {
    const uint32_t bytes = (bits + 7) / 8;
    const uint64_t data = frames * count_ * bytes;
    const bool extensible = count_ > 2 || bits > 16;
    const uint32_t format_size = extensible ? 40 : 16;
    std::vector<uint8_t> out;
    out.reserve(12 + 8 + format_size + 8);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_le(out, 4 + 8 + format_size + 8 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, format_size, 4);
    put_le(out, extensible ? 0xFFFE : 1, 2);
    put_le(out, count_, 2);
    put_le(out, rate, 4);
    put_le(out, uint64_t{rate} * count_ * bytes, 4);
    put_le(out, count_ * bytes, 2);
    put_le(out, bytes * 8, 2);
    if (extensible) {
      put_le(out, 22, 2);
      put_le(out, bits, 2);
      put_le(out, mask_, 4);
      // KSDATAFORMAT_SUBTYPE_PCM
      out.insert(out.end(),
                 {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data, 4);
    return out;
  }

 public:
  // Frames [from, from + n) of the channels (silence where `channels` is
  // null), interleaved.
  bool put(const std::vector<const int32_t*>* channels, size_t from, size_t n) {
    while (n != 0) {
      const size_t chunk = std::min(n, kBufferFrames - held_);
      uint8_t* out = buffer_.data() + held_ * count_ * width_;
      if (channels == nullptr) {
        std::memset(out, 0, chunk * count_ * width_);
      } else if (interleave(*channels, from, chunk, out) != 0) {
        // A sample with a low byte among frames going out as 16-bit ones:
        // the file is widened (the frames before these), and these frames
        // are written again at 24 bits after them.
        if (!widen()) return false;
        interleave(*channels, from, chunk, buffer_.data() + held_ * count_ * width_);
      }
      held_ += chunk;
      from += chunk;
      n -= chunk;
      if (held_ == kBufferFrames && !drain()) return false;
    }
    return true;
  }

  // The buffered frames written out and the file given its name.
  bool finish() {
    const std::string& name = written();
    if (!drain()) return false;
    const bool closed = std::fclose(file_) == 0;
    const int error = errno;
    file_ = nullptr;
    if (in_place_) return closed || failed("cannot write " + name, error);
    if (!closed || !replace()) {
      if (!closed) failed("cannot write " + name, error);
      std::remove(part_.c_str());
      return false;
    }
    return true;
  }

 private:
  static constexpr size_t kBufferFrames = 16384;
  // Bytes past the frames that a store of the interleaving may write.
  static constexpr size_t kSpare = 16;

  // Frames [from, from + n) of the channels, little-endian and interleaved.
  // Samples are stored four bytes (two of 24 bits eight) at a time, the next
  // store overwriting what lies beyond them (the buffer has bytes to spare
  // at its end). 24-bit values written as 16-bit ones are checked as they
  // go, one pass over the samples instead of two: the OR of their low bytes
  // (0 for every other width) tells whether the frames written are whole.
  uint32_t interleave(const std::vector<const int32_t*>& channels, size_t from, size_t n, uint8_t* out) const {
    const uint32_t count = count_;
    const uint32_t width = width_;
    // 24-bit values written as 16-bit ones: their two high bytes.
    const uint32_t drop = bytes_ == 3 ? 8 : 0;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    const auto pair = [](int32_t a, int32_t b) {
      return (static_cast<uint64_t>(static_cast<uint32_t>(a)) & 0xFFFFFF) |
             (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 24);
    };
    if (width == 3 && count == 2) {
      const int32_t* left = channels[0];
      const int32_t* right = channels[1];
      size_t i = from;
#if defined(__x86_64__) && defined(__GNUC__)
      if (vimo::cpu::has_avx512vbmi()) {
        const size_t done = stereo24_vbmi(left + i, right + i, n, out);
        i += done;
        out += 6 * done;
      }
      if (vimo::cpu::has_avx2()) {
        const size_t done = stereo24_avx2(left + i, right + i, from + n - i, out);
        i += done;
        out += 6 * done;
      }
      if (vimo::cpu::has_ssse3()) {
        const size_t done = stereo24_ssse3(left + i, right + i, from + n - i, out);
        i += done;
        out += 6 * done;
      }
#endif
      for (; i < from + n; ++i, out += 6) {
        const uint64_t two = pair(left[i], right[i]);
        std::memcpy(out, &two, 8);
      }
      return 0;
    }
    if (width == 2 && count == 2) {
      const int32_t* left = channels[0];
      const int32_t* right = channels[1];
      size_t i = from;
      uint32_t any = 0;
#if defined(__x86_64__) && defined(__GNUC__)
      if (vimo::cpu::has_avx2()) {
        const size_t done = drop == 0 ? stereo16_avx2<0>(left + i, right + i, n, out, any)
                                      : stereo16_avx2<8>(left + i, right + i, n, out, any);
        i += done;
        out += 4 * done;
      }
#endif
      for (; i < from + n; ++i, out += 4) {
        any |= static_cast<uint32_t>(left[i]) | static_cast<uint32_t>(right[i]);
        const uint32_t two =
            (static_cast<uint32_t>(left[i]) >> drop & 0xFFFF) | (static_cast<uint32_t>(right[i]) >> drop) << 16;
        std::memcpy(out, &two, 4);
      }
      return drop != 0 ? any & 0xFF : 0;
    }
    if (width == 3) {
      const int32_t* const* in = channels.data();
      size_t i = from;
#if defined(__x86_64__) && defined(__GNUC__)
      if (count >= 4 && count % 4 != 1 && count % 4 != 3 && vimo::cpu::has_ssse3()) {
        const size_t done = frames24_ssse3(in, count, from, n, out);
        i += done;
        out += size_t{3} * count * done;
      }
#endif
      for (; i < from + n; ++i) {
        uint32_t k = 0;
        for (; k + 1 < count; k += 2, out += 6) {
          const uint64_t two = pair(in[k][i], in[k + 1][i]);
          std::memcpy(out, &two, 8);
        }
        if (k < count) {
          const auto v = static_cast<uint32_t>(in[k][i]);
          std::memcpy(out, &v, 4);
          out += 3;
        }
      }
      return 0;
    }
#endif
    uint32_t any = 0;
    for (size_t i = from; i < from + n; ++i) {
      for (uint32_t k = 0; k < count; ++k, out += width) {
        any |= static_cast<uint32_t>(channels[k][i]);
        auto v = static_cast<uint32_t>(channels[k][i]) >> drop;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap32(v);
#endif
        std::memcpy(out, &v, 4);
      }
    }
    return width < bytes_ ? any & 0xFF : 0;
  }

#if defined(__x86_64__) && defined(__GNUC__)
  // Eight stereo frames at a time while they last: the two channels' eight
  // samples side by side in one register, their low three bytes picked into
  // the 48 bytes of the frames by one byte permute. Each 64-byte store
  // carries 16 bytes that the next store (or the buffer's spare end) takes.
  // The frames done.
  [[gnu::target("avx512f,avx512bw,avx512vbmi")]] static size_t stereo24_vbmi(const int32_t* left, const int32_t* right,
                                                                             size_t n, uint8_t* out) {
    alignas(64) uint8_t order[64] = {};
    for (uint32_t f = 0; f < 8; ++f)
      for (uint32_t b = 0; b < 3; ++b) {
        order[6 * f + b] = static_cast<uint8_t>(4 * f + b);
        order[6 * f + 3 + b] = static_cast<uint8_t>(32 + 4 * f + b);
      }
    const __m512i pick = _mm512_load_si512(order);
    size_t i = 0;
    for (; i + 8 <= n; i += 8, out += 48) {
      // The left samples into the low half, the right ones expanded into
      // the high half (masked loads read nothing beyond their samples).
      const __m512i l = _mm512_maskz_loadu_epi32(0x00FF, left + i);
      const __m512i both = _mm512_mask_expandloadu_epi32(l, 0xFF00, right + i);
      _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(~uint64_t{0}, pick, both));
    }
    return i;
  }

  // Eight stereo frames at a time while they last: the SSSE3 loop below on
  // both halves of a register at once (frames 0-1 and 4-5 in one, 2-3 and
  // 6-7 in the other). Each 16-byte store carries two frames and four bytes
  // that the next store (or the buffer's spare end) takes, so the four go
  // out in the order of their frames. The frames done.
  // Eight 16-bit stereo frames at a time while they last: each right sample
  // shifted into the high half of its left one's word (values of 16 + Drop
  // bits given their Drop low bits down), the samples ORed into `any`. The
  // frames done.
  template <int Drop>
  [[gnu::target("avx2")]] static size_t stereo16_avx2(const int32_t* left, const int32_t* right, size_t n, uint8_t* out,
                                                      uint32_t& any) {
    __m256i seen = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + k));
      const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + k));
      if constexpr (Drop != 0) seen = _mm256_or_si256(seen, _mm256_or_si256(l, r));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k),
                          _mm256_blend_epi16(_mm256_srli_epi32(l, Drop), _mm256_slli_epi32(r, 16 - Drop), 0xAA));
    }
    const __m128i half = _mm_or_si128(_mm256_castsi256_si128(seen), _mm256_extracti128_si256(seen, 1));
    const __m128i quarter = _mm_or_si128(half, _mm_srli_si128(half, 8));
    any |= static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(quarter, _mm_srli_si128(quarter, 4))));
    return k;
  }

  [[gnu::target("avx2")]] static size_t stereo24_avx2(const int32_t* left, const int32_t* right, size_t n,
                                                      uint8_t* out) {
    const __m256i low3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8, out += 48) {
      const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i));
      const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + i));
      const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(l, r), low3);
      const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(l, r), low3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(lo, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(hi, 1));
    }
    return i;
  }

  // Four stereo frames at a time while they last, as the scalar loop stores
  // them: each 16-byte store carries two frames and four bytes that the
  // next store (or the buffer's spare end) takes. The frames done.
  [[gnu::target("ssse3")]] static size_t stereo24_ssse3(const int32_t* left, const int32_t* right, size_t n,
                                                        uint8_t* out) {
    const __m128i low3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4, out += 24) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_unpacklo_epi32(l, r), low3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_shuffle_epi8(_mm_unpackhi_epi32(l, r), low3));
    }
    return i;
  }
#endif

#if defined(__x86_64__) && defined(__GNUC__)
  // Frames [from, from + n) of four or more channels, a multiple of two,
  // four frames at a time while they last: each four channels of four
  // frames turned into four frames of them, each of those packed to 12
  // bytes, a last two channels to 6. Every store writes exactly its
  // samples' bytes. The frames done.
  [[gnu::target("ssse3")]] static size_t frames24_ssse3(const int32_t* const* in, uint32_t count, size_t from, size_t n,
                                                        uint8_t* out) {
    const __m128i low3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const size_t stride = size_t{3} * count;
    const auto put12 = [](uint8_t* at, __m128i v) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v);
      const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
      std::memcpy(at + 8, &high, 4);
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4, out += 4 * stride) {
      uint32_t k = 0;
      for (; k + 4 <= count; k += 4) {
        const auto load = [&](uint32_t c) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[c] + from + i));
        };
        const __m128i a = load(k), b = load(k + 1), c = load(k + 2), d = load(k + 3);
        const __m128i ab_lo = _mm_unpacklo_epi32(a, b), ab_hi = _mm_unpackhi_epi32(a, b);
        const __m128i cd_lo = _mm_unpacklo_epi32(c, d), cd_hi = _mm_unpackhi_epi32(c, d);
        uint8_t* at = out + size_t{3} * k;
        put12(at, _mm_shuffle_epi8(_mm_unpacklo_epi64(ab_lo, cd_lo), low3));
        put12(at + stride, _mm_shuffle_epi8(_mm_unpackhi_epi64(ab_lo, cd_lo), low3));
        put12(at + 2 * stride, _mm_shuffle_epi8(_mm_unpacklo_epi64(ab_hi, cd_hi), low3));
        put12(at + 3 * stride, _mm_shuffle_epi8(_mm_unpackhi_epi64(ab_hi, cd_hi), low3));
      }
      if (k < count) {
        // The last two channels: two frames' pairs in each half.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k] + from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k + 1] + from + i));
        const __m128i lo = _mm_shuffle_epi8(_mm_unpacklo_epi32(a, b), low3);
        const __m128i hi = _mm_shuffle_epi8(_mm_unpackhi_epi32(a, b), low3);
        uint8_t* at = out + size_t{3} * k;
        uint8_t bytes[32];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), hi);
        std::memcpy(at, bytes, 6);
        std::memcpy(at + stride, bytes + 6, 6);
        std::memcpy(at + 2 * stride, bytes + 16, 6);
        std::memcpy(at + 3 * stride, bytes + 22, 6);
      }
    }
    return i;
  }
#endif

  // A stream of 24 bits whose every sample is a 16-bit value times 256 (16-bit
  // material handed to the encoder as 24-bit values, as the service hands
  // it) was 16-bit material: its frames are written as 16-bit ones, so that
  // the file is the source's bytes again. The first sample with a low byte
  // widens the file to 24 bits: the frames written so far move towards the
  // end, last first (each to a place at or past its own), under the 24-bit
  // header. 24-bit material widens at its first sounding samples, so only
  // a lead of silence is written twice.
  bool widen() {
    if (!drain()) return false;
    const std::vector<uint8_t> head = header(frames_, rate_, 24);
    const std::string& name = written();
    const size_t frame_in = size_t{2} * count_;
    const size_t frame_out = size_t{3} * count_;
    const uint64_t head_in = header(frames_, rate_, 16).size();
    const uint64_t written_frames = written_frames_;
    std::vector<uint8_t> piece;
    for (uint64_t end = written_frames; end != 0;) {
      const auto n = static_cast<size_t>(std::min<uint64_t>(end, kBufferFrames));
      const uint64_t first = end - n;
      piece.resize(n * frame_out);
      if (::fseeko(file_, static_cast<off_t>(head_in + first * frame_in), SEEK_SET) != 0 ||
          std::fread(piece.data(), 1, n * frame_in, file_) != n * frame_in)
        return failed("cannot read back " + name, errno);
      // Each 16-bit sample becomes the 24-bit one with a low byte of 0, from
      // the last so that none is overwritten before it is moved.
      for (size_t k = n * count_; k-- != 0;) {
        piece[3 * k + 2] = piece[2 * k + 1];
        piece[3 * k + 1] = piece[2 * k];
        piece[3 * k] = 0;
      }
      if (::fseeko(file_, static_cast<off_t>(head.size() + first * frame_out), SEEK_SET) != 0 ||
          std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size())
        return failed("cannot write " + name, errno);
      end = first;
    }
    if (::fseeko(file_, 0, SEEK_SET) != 0 || std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
        ::fseeko(file_, static_cast<off_t>(head.size() + written_frames * frame_out), SEEK_SET) != 0)
      return failed("cannot write " + name, errno);
    width_ = 3;
    bits_ = 24;
    return true;
  }

  // The file the frames go into: the target itself or the part beside it.
  const std::string& written() const { return in_place_ ? target_ : part_; }

  bool failed(const std::string& what, int error) {
    why_ = error != 0 ? what + ": " + std::strerror(error) : what;
    return false;
  }

  // Where the file goes: the file a symbolic link names (a dangling link is
  // itself replaced), written beside it under a name of its own unless what
  // is there is neither a regular file nor a directory.
  bool choose_target() {
    struct stat there {};
    if (::lstat(path_.c_str(), &there) == 0 && S_ISLNK(there.st_mode)) {
      if (char* real = ::realpath(path_.c_str(), nullptr); real != nullptr) {
        target_ = real;
        std::free(real);
      }
    }
    if (::stat(target_.c_str(), &there) == 0) {
      if (S_ISDIR(there.st_mode)) return failed(path_ + " is a directory", 0);
      in_place_ = !S_ISREG(there.st_mode);
    }
    part_ = target_ + ".part";
    return true;
  }

  // The complete file given the asked name. A regular file already there
  // is swapped out with the new one in one step and then removed: renaming
  // over it would also have the file system write the new file out at once
  // (to guard the replace against a crash), work that is the system's
  // write-back to do. With nothing there (or a file system without the
  // swap) the rename names the new file.
  bool replace() {
#if defined(RENAME_EXCHANGE)
    struct stat there {};
    if (::lstat(target_.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
        ::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
      // The old file now holds the name of the part; the new one is in place
      // whatever becomes of it.
      std::remove(part_.c_str());
      return true;
    }
#endif
    return std::rename(part_.c_str(), target_.c_str()) == 0 || failed("cannot name " + part_ + " " + target_, errno);
  }

  bool drain() {
    const size_t size = held_ * count_ * width_;
    written_frames_ += held_;
    held_ = 0;
    return size == 0 || std::fwrite(buffer_.data(), 1, size, file_) == size ||
           failed("cannot write " + written(), errno);
  }

  std::string path_;    // as asked
  std::string target_;  // the file the name leads to
  std::string part_;    // the new file until it is complete
  bool in_place_ = false;
  std::string why_;
  uint32_t count_, bytes_;
  uint32_t mask_;  // the speaker positions of the channels, 0 for none
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  size_t held_ = 0;  // frames in the buffer
  uint64_t frames_ = 0;
  uint32_t rate_ = 0;
  uint32_t bits_ = 0;
  uint32_t width_ = bytes_;      // bytes a sample takes in the file: 2 while 24-bit frames go out as 16-bit
  uint64_t written_frames_ = 0;  // frames drained into the file
};

// The samples of a file, read in pieces through a window of their own: the
// units of a track lie one after another, so one read of the window serves
// many of them, and the tool holds a window's bytes, not the file (mapping
// the whole file, its pages entered at once, held as much memory as the file
// is large: 170 MB for a 3-minute 7.1.4 track, and its page tables cost more
// system time than the reads do).
class SampleReader {
 public:
  explicit SampleReader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
    if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~SampleReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  SampleReader(const SampleReader&) = delete;
  SampleReader& operator=(const SampleReader&) = delete;

  // The `size` bytes at `offset`, valid up to the next read; null when they
  // lie outside the file or cannot be read.
  const uint8_t* read(uint64_t offset, uint64_t size) {
    // A sample beyond the end of the file is refused before anything is
    // sized by it.
    if (fd_ < 0 || offset > size_ || size > size_ - offset) return nullptr;
    if (offset >= start_ && size <= held_ && offset - start_ <= held_ - size) return window_.data() + (offset - start_);
    // The window never reaches past the file: what lies there cannot be read.
    const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(kWindow, size), size_ - offset);
    if (window_.size() < want) window_.resize(want);
    held_ = 0;
    start_ = offset;
    while (held_ < want) {
      const ssize_t got =
          ::pread(fd_, window_.data() + held_, static_cast<size_t>(want - held_), static_cast<off_t>(offset + held_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      held_ += static_cast<uint64_t>(got);
    }
    return held_ >= size ? window_.data() : nullptr;
  }

  // Brings the `size` bytes at `offset` towards the cache while the unit
  // before them decodes, where the window holds them: the decoder would
  // otherwise wait on them line by line as it takes the unit.
  void prefetch(uint64_t offset, uint64_t size) const {
    if (offset < start_ || size > held_ || offset - start_ > held_ - size) return;
    const uint8_t* at = window_.data() + (offset - start_);
    for (uint64_t k = 0; k < size; k += 64) __builtin_prefetch(at + k, 0, 2);
  }

 private:
  // Small enough that the bytes a read brings in are still in the cache when
  // the decoder copies its units out of them (a window of 1 MiB had them
  // fetched from memory a second time), large enough for a read to serve
  // some thirty stereo units.
  static constexpr uint64_t kWindow = uint64_t{1} << 16;

  int fd_;
  uint64_t size_ = 0;  // of the file
  std::vector<uint8_t> window_;
  uint64_t start_ = 0;
  uint64_t held_ = 0;  // bytes of the window read from start_
};

// What the edit list presents, out of the decoded frames as they come (the
// decoder's delay already dropped). Edits that read the stream in order
// (each from where the one before it ended or later) are written as the
// frames arrive; otherwise the stream is kept whole and the edits are
// written from it at the end.
class Presenter {
 public:
  Presenter(const std::vector<Edit>& edits, WavWriter& wav, size_t channels)
      : edits_(edits), wav_(wav), kept_(channels) {
    uint64_t end = 0;
    for (const Edit& e : edits_) {
      if (e.media_time < 0) continue;
      if (static_cast<uint64_t>(e.media_time) < end) streaming_ = false;
      end = static_cast<uint64_t>(e.media_time) + e.duration;
    }
  }

  // The next `n` decoded frames of the channels.
  bool add(const std::vector<const int32_t*>& channels, size_t n) {
    if (!streaming_) {
      for (size_t k = 0; k < kept_.size(); ++k) kept_[k].insert(kept_[k].end(), channels[k], channels[k] + n);
      decoded_ += n;
      return true;
    }
    const bool ok = present(edits_, channels, decoded_, n);
    decoded_ += n;
    return ok;
  }

  // After the last frame: false (with the reason) when an edit reaches past
  // the decoded stream or the file cannot be written.
  bool finish(std::string& why) {
    for (const Edit& e : edits_) {
      if (e.media_time >= 0 && (static_cast<uint64_t>(e.media_time) > decoded_ ||
                                e.duration > decoded_ - static_cast<uint64_t>(e.media_time))) {
        why = "the edit list asks for frames " + std::to_string(e.media_time) + " to " +
              std::to_string(static_cast<uint64_t>(e.media_time) + e.duration) + ", the stream decodes to " +
              std::to_string(decoded_);
        return false;
      }
    }
    bool ok = true;
    if (streaming_) {
      ok = present(edits_, pointers(), decoded_, 0);  // the empty edits at the end
    } else {
      for (const Edit& e : edits_) {
        next_ = 0;
        written_ = 0;
        ok = ok && present({e}, pointers(), 0, decoded_);
      }
    }
    if (!ok) why = wav_.why();
    return ok;
  }

 private:
  std::vector<const int32_t*> pointers() const {
    std::vector<const int32_t*> p;
    for (const auto& c : kept_) p.push_back(c.data());
    return p;
  }

  // The frames of `edits` that lie in decoded frames [at, at + n), the edits
  // taken in order from the next one not yet complete (`written_` frames of
  // it written).
  bool present(const std::vector<Edit>& edits, const std::vector<const int32_t*>& channels, uint64_t at, size_t n) {
    for (; next_ < edits.size(); ++next_, written_ = 0) {
      const Edit& e = edits[next_];
      if (e.media_time < 0) {
        if (!wav_.put(nullptr, 0, static_cast<size_t>(e.duration))) return false;
        continue;
      }
      const uint64_t from = static_cast<uint64_t>(e.media_time) + written_;
      const uint64_t end = static_cast<uint64_t>(e.media_time) + e.duration;
      if (from < end) {
        if (from < at || from >= at + n) return true;  // not yet decoded (or gone, which the order rules out)
        const auto count = static_cast<size_t>(std::min<uint64_t>(end, at + n) - from);
        if (!wav_.put(&channels, static_cast<size_t>(from - at), count)) return false;
        written_ += count;
        if (from + count < end) return true;
      }
    }
    return true;
  }

  const std::vector<Edit>& edits_;
  WavWriter& wav_;
  std::vector<std::vector<int32_t>> kept_;
  bool streaming_ = true;
  uint64_t decoded_ = 0;
  size_t next_ = 0;
  uint64_t written_ = 0;
};

// While it lives, what the MP4 reader prints of a file it cannot read (a
// box tree of a few hundred lines and its own error lines) is held back,
// unless it is asked for: the tool's one-line reason is what a user needs.
class HeldReport {
 public:
  explicit HeldReport(bool shown)
      : out_(shown ? nullptr : std::cout.rdbuf(held_.rdbuf())),
        err_(shown ? nullptr : std::cerr.rdbuf(held_.rdbuf())) {}
  ~HeldReport() {
    if (out_ != nullptr) std::cout.rdbuf(out_);
    if (err_ != nullptr) std::cerr.rdbuf(err_);
  }
  HeldReport(const HeldReport&) = delete;
  HeldReport& operator=(const HeldReport&) = delete;

 private:
  std::ostringstream held_;
  std::streambuf* out_;
  std::streambuf* err_;
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t layout = 0;
  bool boxes = false;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--layout") == 0 && i + 1 < argc) {
      layout = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (std::strcmp(argv[i], "--boxes") == 0) {
      boxes = true;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: zu_mp4_to_wav [--layout MASK] [--boxes] IN.mp4 OUT.wav\n");
    return 2;
  }
  const char* in_path = paths[0];
  const char* out_path = paths[1];

  const auto* serde = table_of<vimo_zu_mp4_v1_api_Serde_t>("vimo_zu_mp4", "Serde", 1, -1, -1, -1);
  const auto* parser =
      table_of<vimo_zu_decoder_v1_api_UserBlockParser_t>("vimo_zu_decoder", "UserBlockParser", 1, 0, 0, 13);
  const auto* decoder = table_of<vimo_zu_decoder_v1_api_Decoder_t>("vimo_zu_decoder", "Decoder", 1, 0, 0, 13);
  if (serde == nullptr || parser == nullptr || decoder == nullptr) return fail("the registry lacks a table");

  // The track and its samples.
  const HeldReport report(boxes);
  const Instance reader(serde->header, nullptr);
  if (reader.get() == nullptr) return fail("no MP4 reader");
  vimo_zu_mp4_v1_serde_Mp4Info_t info{};
  if (const auto rc = serde->read_file(reader.get(), &info, in_path); rc != VIMO_RC_OK) {
    return fail(std::string("cannot read ") + in_path + ": " + code_text(rc));
  }
  if (info.track_count != 1) return fail("expected one Zu track, found " + std::to_string(info.track_count));
  const auto& track = info.tracks[0];
  if (track.sample_count == 0) return fail("the track has no samples (a fragmented file is not read)");
  uint64_t track_frames = 0;
  for (uint64_t i = 0; i < track.sample_count; ++i) track_frames += track.samples[i].duration;
  SampleReader samples(in_path);
  vimo_binary_Buffer_const_t unit{};
  const auto read_unit = [&](uint64_t i) {
    const uint8_t* bytes = samples.read(track.samples[i].offset, track.samples[i].size);
    unit = {bytes != nullptr ? track.samples[i].size : 0, bytes};
    return bytes != nullptr;
  };
  if (!read_unit(0)) return fail("sample 0 lies outside the file");

  // What the stream carries.
  const Instance describer(parser->header, nullptr);
  vimo_zu_decoder_v1_UserBlock_t block{};
  if (describer.get() == nullptr || parser->parse(describer.get(), &block, &unit, nullptr) != VIMO_RC_OK) {
    return fail("the first unit does not describe a stream");
  }
  if (layout == 0) layout = bed_layout(block);
  if (layout == 0) return fail("the stream has no channel bed; name the output layout with --layout");
  const uint32_t bits = block.bit_depth == 16 || block.bit_depth == 24 || block.bit_depth == 32 ? block.bit_depth : 24;
  const uint32_t rate = block.sample_rate != 0 ? block.sample_rate : track.timescale;

  std::vector<Edit> edits;
  std::string why;
  if (!read_edit_list(in_path, track.timescale, edits, why)) return fail("edit list: " + why);
  if (edits.empty()) edits.push_back({0, track_frames});

  vimo_zu_decoder_v1_parameter_Static_t p{};
  p.channel_layout = layout;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = bits;
  if (const auto rc = decoder->validate(&p); rc != VIMO_RC_OK) return fail("decoder settings: " + code_text(rc));
  const Instance d(decoder->header, &p);
  if (d.get() == nullptr) return fail("no decoder");
  std::vector<uint32_t> ids;
  for (uint32_t c = 0; c < kChannelIds; ++c) {
    if ((layout >> c) & 1U) ids.push_back(c);
  }
  if (ids.empty()) return fail("the layout names no channel below 31");

  // A WAV holds at most 4 GiB of samples: the edits are summed before
  // anything is sized by them.
  const uint64_t frame_bytes = uint64_t{(bits + 7) / 8} * ids.size();
  const uint64_t most_frames = 0xFFFFFF00ull / frame_bytes;
  uint64_t frames = 0;
  for (const Edit& e : edits) {
    if (e.duration > most_frames - frames) return fail("the edit list presents more than a WAV file can hold");
    frames += e.duration;
  }
  WavWriter wav(out_path, static_cast<uint32_t>(ids.size()), bits, wave_mask(ids, layout));
  if (!wav.open(frames, rate, bits)) return fail(wav.why());
  Presenter presenter(edits, wav, ids.size());

  // Decoding every unit, then the decoder's tail; the decoder's delay is
  // dropped as the frames come.
  std::vector<std::vector<int32_t>> scratch(ids.size());
  std::vector<const int32_t*> rendered(ids.size());
  uint64_t to_drop = 0;
  bool delay_known = false;
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  const auto drain = [&]() -> vimo_ReturnCode_t {
    int32_t n = 0;
    VIMO_RETURN_IF_ERROR(decoder->get_frames_available(d.get(), &n));
    if (n <= 0) return VIMO_RC_OK;
    vimo_Frames_void_t out{static_cast<uint32_t>(n), rate, bits, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (size_t k = 0; k < ids.size(); ++k) {
      if (scratch[k].size() < static_cast<size_t>(n)) scratch[k].resize(static_cast<size_t>(n));
      out.channels[ids[k]] = scratch[k].data();
    }
    VIMO_RETURN_IF_ERROR(decoder->render(d.get(), &out));
    if (!delay_known) {
      uint32_t latency = 0;
      VIMO_RETURN_IF_ERROR(decoder->get_latency(d.get(), &latency));
      to_drop = latency;
      delay_known = true;
    }
    const auto dropped = static_cast<size_t>(std::min<uint64_t>(to_drop, static_cast<uint64_t>(n)));
    to_drop -= dropped;
    for (size_t k = 0; k < ids.size(); ++k) rendered[k] = scratch[k].data() + dropped;
    if (!presenter.add(rendered, static_cast<size_t>(n) - dropped)) return VIMO_RC_ERROR;
    return VIMO_RC_OK;
  };
  for (uint64_t i = 0; i < track.sample_count && rc == VIMO_RC_OK; ++i) {
    if (i != 0 && !read_unit(i)) return fail("sample " + std::to_string(i) + " lies outside the file");
    if (i + 1 < track.sample_count) samples.prefetch(track.samples[i + 1].offset, track.samples[i + 1].size);
    rc = decoder->set_buffer(d.get(), unit, nullptr, nullptr);
    if (rc == VIMO_RC_OK) rc = decoder->decode(d.get(), nullptr);
    if (rc == VIMO_RC_OK) rc = drain();
    if (rc != VIMO_RC_OK)
      return fail(!wav.why().empty() ? wav.why() : "unit " + std::to_string(i) + ": " + code_text(rc));
  }
  if ((rc = decoder->flush(d.get(), nullptr)) != VIMO_RC_OK || (rc = drain()) != VIMO_RC_OK) {
    return fail(!wav.why().empty() ? wav.why() : "flush: " + code_text(rc));
  }
  if (!presenter.finish(why)) return fail(why);
  if (!wav.finish()) return fail(wav.why());

  std::printf("%s: %zu channels (", out_path, ids.size());
  for (size_t k = 0; k < ids.size(); ++k) {
    std::printf("%s%s", k == 0 ? "" : " ", vimo::channel::short_name(static_cast<vimo_channel_Id_t>(ids[k]), "?"));
  }
  std::printf("), %u Hz, %u bit, %llu frames\n", rate, wav.bits(), static_cast<unsigned long long>(frames));
  return 0;
}
