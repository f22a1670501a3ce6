#include "service/sources/media/audio_file_reader.h"

#include "service/sources/media/flac_file_reader.h"
#include "service/sources/media/id3_tag.h"
#include "service/tables/speaker_layouts.h"

#include "core/std/vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

// Full scale of 32-bit samples: the factor between them and floats.
constexpr double fullScale = 2147483648.0;

std::int32_t floatBitsToInteger(std::int32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  const double scaled = std::trunc(static_cast<double>(x) * fullScale);
  // +1.0 and beyond do not fit: they clip to the largest value, as do
  // samples below -1.0 to the smallest; NaN reads as silence.
  if (!(scaled == scaled)) return 0;
  if (scaled >= fullScale) return std::numeric_limits<std::int32_t>::max();
  if (scaled < -fullScale) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

// Integer samples to the bits of floats of full scale 1, in the wide-vector
// build: the integer rounded to a float once and scaled by a power of two,
// which is exact, is the float that the integer over 2^31 rounds to.
VIMO_VECTOR_CLONES void integersToFloatBits(std::int32_t* samples, int count) {
  for (int i = 0; i < count; ++i)
    samples[i] = std::bit_cast<std::int32_t>(static_cast<float>(samples[i]) * (1.0f / 2147483648.0f));
}

// A 32-bit integer sample rounded to the 24-bit grid (its lowest byte 0):
// to the nearest, ties to even, as the WAV writer rounds; the top of the
// range stays the largest 24-bit value.
std::int32_t roundedTo24Bits(std::int32_t value) {
  const std::int32_t low = value & 0xFF;
  std::int64_t high = value >> 8;
  if (low > 128 || (low == 128 && (high & 1) != 0)) ++high;
  return static_cast<std::int32_t>(std::min<std::int64_t>(high, 8388607) * 256);
}

// A float sample (as its bits) within full scale rounded to the 24-bit grid
// by the same rule; one beyond it is left for the writer to clip.
std::int32_t floatRoundedTo24Bits(std::int32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  const double scaled = static_cast<double>(x) * 8388608.0;
  if (!(scaled >= -8388608.0 && scaled <= 8388607.0)) return bits;
  const float rounded = static_cast<float>(std::nearbyint(scaled) / 8388608.0);
  std::int32_t out;
  std::memcpy(&out, &rounded, sizeof out);
  return out;
}

// Words beyond 24 bits (32-bit integers, floats) are rounded to the 24-bit
// grid as they are read, so that every road (the codec's input truncates,
// the WAV writer rounds) gets the same 24-bit samples.
void convert(std::int32_t* samples, int count, bool readerIsFloat, bool wantFloat, bool beyond24Bits) {
  if (!samples) return;
  if (readerIsFloat && beyond24Bits)
    for (int i = 0; i < count; ++i) samples[i] = floatRoundedTo24Bits(samples[i]);
  else if (beyond24Bits)
    for (int i = 0; i < count; ++i) samples[i] = roundedTo24Bits(samples[i]);
  if (readerIsFloat == wantFloat) return;
  if (readerIsFloat)
    for (int i = 0; i < count; ++i) samples[i] = roundedTo24Bits(floatBitsToInteger(samples[i]));
  else
    integersToFloatBits(samples, count);
}

constexpr int chunkId(const char (&name)[5]) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(name[3])) << 24);
}

// Claims above this many bytes are taken as this many: no file is so large,
// and sums with them cannot overflow.
constexpr juce::uint64 kLargestClaim = juce::uint64{1} << 62;

// What a walk over the chunks of a WAV file found.
struct wav_chunks {
  // The bytes of the (first) audio chunk that the file holds: a header may
  // claim far more than follows it. -1 without an audio chunk.
  juce::int64 dataBytesHeld = -1;
  // The bytes that chunk claims; -1 without an audio chunk.
  juce::int64 dataBytesClaimed = -1;
  // The channel count and bytes per frame the format chunk names (0 without one).
  int channels = 0;
  int frameBytes = 0;
  // The container's name as a reason gives it ("WAV", "RF64" or "BW64").
  const char* form = "WAV";
  // The audio chunks the walk met, and where the first one starts (-1: none).
  int dataChunks = 0;
  juce::int64 firstDataAt = -1;
  // The bytes a 64-bit container's "ds64" chunk says the whole file has
  // (its form size and the 8 bytes before it); -1 for a RIFF file or a form
  // size of all bits set, which a writer that did not know it leaves (one
  // of 0 claims no more than any file holds).
  juce::int64 fileBytesClaimed = -1;
};

// Writers that stream a WAV file put a length in its header that stands for
// "not known" and never come back to it: all bits set (the audio lasts to
// the end of the file), or the "unspecified" length of about 2^31 bytes that
// some tools write, rounded down to whole frames. Such a claim says nothing
// about the audio, so a file holding less is not cut short.
bool unknownAudioLength(juce::int64 claimed) {
  constexpr juce::int64 kAllBitsSet = 0xFFFFFFFF;
  constexpr juce::int64 kUnspecified = 0x7FFFF000;
  constexpr juce::int64 kLargestFrame = 0x10000;
  return claimed == kAllBitsSet || (claimed <= kUnspecified && claimed > kUnspecified - kLargestFrame);
}

// Walks the chunks of a RIFF or RF64 WAV file the way the JUCE reader will.
// That reader allocates what a metadata chunk claims before reading it, and
// turns each channel a format names into a channel type: a claim beyond the
// file, or more channels than any layout has, is refused here first. Only the
// audio may be cut short (a recording that stopped); nothing follows it then.
// Files that are no WAV file at all are left for the reader to refuse.
// `id3`, when given, receives the body of the first "id3 " or "ID3 " chunk
// (an ID3v2 tag that some tools put into WAV files) when it is not larger
// than a tag may be.
bool wavChunksAreSound(juce::InputStream& in, wav_chunks& found, juce::MemoryBlock* id3 = nullptr) {
  const juce::int64 fileSize = in.getTotalLength();
  if (fileSize < 12) return true;
  const int form = in.readInt();
  const auto formLength = static_cast<juce::uint32>(in.readInt());
  if (in.readInt() != chunkId("WAVE")) return true;

  juce::int64 end = 0;
  juce::int64 dataLength = -1;
  juce::int64 position = 12;
  if (form == chunkId("RIFF")) {
    end = 8 + static_cast<juce::int64>(formLength);
  } else if (form == chunkId("RF64") || form == chunkId("BW64")) {
    // The sizes stand in the "ds64" chunk, which must come first.
    found.form = form == chunkId("RF64") ? "RF64" : "BW64";
    if (fileSize < 20 || in.readInt() != chunkId("ds64")) return true;
    const auto length = static_cast<juce::uint32>(in.readInt());
    if (length < 28) return true;
    if (20 + static_cast<juce::int64>(length) > fileSize) return false;
    // Sizes are unsigned: one beyond 2^63 is beyond the file, not negative.
    const auto formSize = static_cast<juce::uint64>(in.readInt64());
    end = 8 + static_cast<juce::int64>(std::min<juce::uint64>(formSize, static_cast<juce::uint64>(fileSize)));
    if (formSize != ~juce::uint64{0})
      found.fileBytesClaimed = static_cast<juce::int64>(std::min<juce::uint64>(formSize, kLargestClaim) + 8);
    dataLength = in.readInt64();
    position = 20 + static_cast<juce::int64>(length) + (length & 1);
  } else {
    return true;
  }

  // A chunk that starts before the form's end is read whole, even where the
  // form's length cuts it.
  while (position < std::min(end, fileSize) && position + 8 <= fileSize) {
    in.setPosition(position);
    const int id = in.readInt();
    juce::int64 length = static_cast<juce::uint32>(in.readInt());
    const juce::int64 body = position + 8;
    if (id == chunkId("data")) {
      // The first audio chunk is the audio, as other readers take it; a
      // later one is skipped (the reader is shown it as "JUNK").
      if (++found.dataChunks > 1) {
        if (length > fileSize - body) return true;
        position = body + length + (length & 1);
        continue;
      }
      found.firstDataAt = position;
      if (form != chunkId("RIFF") && dataLength > 0) length = dataLength;
      found.dataBytesClaimed = length;
      if (length > fileSize - body) {
        found.dataBytesHeld = fileSize - body;
        return true;
      }
      found.dataBytesHeld = length;
    } else {
      if (length > fileSize - body) return false;
      if (id == chunkId("fmt ") && body + 4 <= fileSize) {
        in.setPosition(body + 2);
        found.channels = static_cast<juce::uint16>(in.readShort());
        if (found.channels > largestLayoutChannelCount()) return false;
        if (body + 14 <= fileSize) {
          in.setPosition(body + 12);
          found.frameBytes = static_cast<juce::uint16>(in.readShort());
        }
      }
      if (id3 != nullptr && id3->isEmpty() && (id == chunkId("id3 ") || id == chunkId("ID3 ")) && length > 0 &&
          length <= static_cast<juce::int64>(id3_tag::maxTagBytes) + 10) {
        in.setPosition(body);
        in.readIntoMemoryBlock(*id3, static_cast<ssize_t>(length));
      }
    }
    position = body + length + (length & 1);
  }
  return true;
}

// A file stream that, while the JUCE reader walks the header, shows the ids
// of the XML chunks ("axml", "iXML") as "JUNK", which it skips. It would
// parse them with its XML parser, which a few hostile bytes send into an
// endless loop or past its buffer, and the service takes nothing from them.
// The reader reads every chunk id on its own, as four bytes; an empty chunk
// keeps its id (the reader ends its walk at an empty chunk it does not know).
class xml_chunk_hiding_stream final : public juce::InputStream {
 public:
  // `audioAt`: where the file's first audio chunk starts; any other audio
  // chunk is shown as "JUNK" too, so that the reader takes the first one
  // (it would take the last). -1 when the walk found none.
  xml_chunk_hiding_stream(std::unique_ptr<juce::InputStream> inner, juce::int64 audioAt)
      : inner_(std::move(inner)), audioAt_(audioAt) {}

  // The header is read: from here on every byte reads as it is.
  void headerDone() { hiding_ = false; }

  // Whether a read since the last clear got fewer bytes than it asked for.
  bool readShort() const { return short_; }
  void clearShort() { short_ = false; }

  // The toolkit's reader reads a block of samples in pieces of a few
  // kilobytes, a system call each (four for a 5.1 frame of 1,024 samples,
  // thirteen for a loudness read of 4,096). Once armed with the bytes a
  // block takes, the next read brings in that many from where it starts in
  // one call, and the pieces are served from them; nothing is read beyond
  // the block, and a block the file no longer holds whole reads short as
  // before. `disarm` ends it: reads go to the file again.
  void arm(juce::int64 bytes) { armed_ = std::clamp<juce::int64>(bytes, 0, kLargestSpan); }
  void disarm() {
    if (spanning_) static_cast<void>(inner_->setPosition(spanAt_));
    armed_ = 0;
    spanning_ = false;
  }

  juce::int64 getTotalLength() override { return inner_->getTotalLength(); }
  bool isExhausted() override { return spanning_ ? spanAt_ >= getTotalLength() : inner_->isExhausted(); }
  juce::int64 getPosition() override { return spanning_ ? spanAt_ : inner_->getPosition(); }
  bool setPosition(juce::int64 position) override {
    if (!spanning_) return inner_->setPosition(position);
    spanAt_ = position;
    return true;
  }

  int read(void* target, int bytes) override {
    if (armed_ > 0 && !hiding_ && bytes > 0) {
      if (!spanning_) fillSpan();
      if (spanAt_ >= spanStart_ && spanAt_ + bytes <= spanStart_ + spanHeld_) {
        std::memcpy(target, span_.data() + (spanAt_ - spanStart_), static_cast<std::size_t>(bytes));
        spanAt_ += bytes;
        return bytes;
      }
      // Outside the block's bytes, or past what the file held of them: read
      // as without the span.
      disarm();
    }
    const int got = inner_->read(target, bytes);
    if (got < bytes) short_ = true;
    if (!hiding_ || got != 4) return got;
    auto* out = static_cast<char*>(target);
    const juce::int64 after = inner_->getPosition();
    if (std::memcmp(out, "data", 4) == 0) {
      if (audioAt_ >= 0 && after - 4 != audioAt_) std::memcpy(out, "JUNK", 4);
      return got;
    }
    if (std::memcmp(out, "axml", 4) != 0 && std::memcmp(out, "iXML", 4) != 0) return got;
    const int length = inner_->readInt();
    inner_->setPosition(after);
    if (length != 0) std::memcpy(out, "JUNK", 4);
    return got;
  }

 private:
  // A block of a few frames takes far less; a larger one is read in spans
  // of this many bytes' worth of pieces, then piece by piece.
  static constexpr juce::int64 kLargestSpan = juce::int64{1} << 20;

  void fillSpan() {
    spanStart_ = inner_->getPosition();
    if (span_.size() < static_cast<std::size_t>(armed_)) span_.resize(static_cast<std::size_t>(armed_));
    spanHeld_ = 0;
    while (spanHeld_ < armed_) {
      const int got = inner_->read(span_.data() + spanHeld_, static_cast<int>(armed_ - spanHeld_));
      if (got <= 0) break;
      spanHeld_ += got;
    }
    spanAt_ = spanStart_;
    spanning_ = true;
  }

  std::unique_ptr<juce::InputStream> inner_;
  juce::int64 audioAt_ = -1;
  bool hiding_ = true;
  bool short_ = false;
  juce::int64 armed_ = 0;  // bytes the next block takes, 0: not armed
  bool spanning_ = false;  // the block's bytes are in span_
  std::vector<char> span_;
  juce::int64 spanStart_ = 0;  // file position of span_[0]
  juce::int64 spanHeld_ = 0;   // bytes of span_ read
  juce::int64 spanAt_ = 0;     // the stream's position while spanning
};

// One channel of 16-bit stereo frames, left-justified in 32 bits, or as the
// bits of the floats of full scale 1 they stand for (the word over 2^31, as
// integersToFloatBits makes them: one pass where there were two).
VIMO_VECTOR_CLONES void take16BitStereo(const unsigned char* frames, int channel, int* out, int count) {
  // Little-endian: the left sample is a word's low half, the right its high.
  const std::uint32_t shift = channel == 0 ? 16 : 0;
  for (int n = 0; n < count; ++n) {
    std::uint32_t word;
    std::memcpy(&word, frames + static_cast<std::size_t>(n) * 4, sizeof word);
    out[n] = static_cast<int>((word << shift) & 0xFFFF0000u);
  }
}
VIMO_VECTOR_CLONES void take16BitStereoFloats(const unsigned char* frames, int channel, int* out, int count) {
  const std::uint32_t shift = channel == 0 ? 16 : 0;
  for (int n = 0; n < count; ++n) {
    std::uint32_t word;
    std::memcpy(&word, frames + static_cast<std::size_t>(n) * 4, sizeof word);
    const auto value = static_cast<std::int32_t>((word << shift) & 0xFFFF0000u);
    out[n] = std::bit_cast<std::int32_t>(static_cast<float>(value) * (1.0f / 2147483648.0f));
  }
}

// Both channels of 16-bit stereo frames as the bits of their floats, a
// frame's word loaded once for the two.
VIMO_VECTOR_CLONES void take16BitStereoFloatPair(const unsigned char* frames, int* left, int* right, int count) {
  for (int n = 0; n < count; ++n) {
    std::uint32_t word;
    std::memcpy(&word, frames + static_cast<std::size_t>(n) * 4, sizeof word);
    const auto l = static_cast<std::int32_t>(word << 16);
    const auto r = static_cast<std::int32_t>(word & 0xFFFF0000u);
    left[n] = std::bit_cast<std::int32_t>(static_cast<float>(l) * (1.0f / 2147483648.0f));
    right[n] = std::bit_cast<std::int32_t>(static_cast<float>(r) * (1.0f / 2147483648.0f));
  }
}

// The word a sample becomes: left-justified in 32 bits, or the bits of its
// float of full scale 1 (the same float integersToFloatBits gives).
template <bool floats>
int sampleWord(std::uint32_t justified) {
  if constexpr (floats)
    return std::bit_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(justified)) *
                                       (1.0f / 2147483648.0f));
  else
    return static_cast<int>(justified);
}

// One channel of 16- or 24-bit frames of `stride` bytes, its samples at
// `in`; a 24-bit sample is loaded as four bytes (one beyond the last frame
// must be readable).
template <bool floats>
void takeChannel(const unsigned char* in, std::size_t stride, int bits, int* out, int count) {
  if (bits == 24) {
    for (int n = 0; n < count; ++n, in += stride) {
      std::uint32_t word;
      std::memcpy(&word, in, sizeof word);
      out[n] = sampleWord<floats>(word << 8);  // little-endian: the fourth byte shifts out
    }
    return;
  }
  for (int n = 0; n < count; ++n, in += stride) {
    std::uint16_t word;
    std::memcpy(&word, in, sizeof word);
    out[n] = sampleWord<floats>(static_cast<std::uint32_t>(word) << 16);
  }
}

// The toolkit's WAV reader, whose reads fail where the file no longer holds
// the audio they read: that reader fills what a read does not get with
// silence and reports success, so a file cut while a session read it ended
// "done" with silence from the cut on. Reads only ever ask for audio the
// file held when it was opened; getting less means the file shrank.
class held_wav_reader final : public juce::AudioFormatReader {
 public:
  // `audioAt`: where the file's audio starts (the first audio chunk's body),
  // -1 when unknown; `frameBytes`: the format's bytes per frame (0 unknown).
  held_wav_reader(std::unique_ptr<juce::AudioFormatReader> inner, xml_chunk_hiding_stream& stream, juce::int64 audioAt,
                  int frameBytes)
      : juce::AudioFormatReader(nullptr, inner->getFormatName()), inner_(std::move(inner)), stream_(stream) {
    sampleRate = inner_->sampleRate;
    bitsPerSample = inner_->bitsPerSample;
    lengthInSamples = inner_->lengthInSamples;
    numChannels = inner_->numChannels;
    usesFloatingPointData = inner_->usesFloatingPointData;
    metadataValues = inner_->metadataValues;
    // Plain 16- and 24-bit PCM whose frames are what the format chunk says
    // are read here, straight from the file's bytes into the channels (on a
    // little-endian machine, whose words are the file's); any other form
    // goes through the toolkit's reader.
    if (std::endian::native == std::endian::little && audioAt >= 0 && !usesFloatingPointData &&
        (bitsPerSample == 16 || bitsPerSample == 24) && numChannels > 0 &&
        frameBytes == static_cast<int>(numChannels * bitsPerSample / 8)) {
      audioAt_ = audioAt;
      frameBytes_ = frameBytes;
    }
  }

  bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override {
    if (audioAt_ >= 0 && numSamples > 0 && startSampleInFile >= 0 && startSampleInFile <= lengthInSamples - numSamples)
      return readPcm(destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, false, -1);
    stream_.clearShort();
    // The bytes of the frames the file holds from the start on.
    const juce::int64 frames =
        std::clamp<juce::int64>(std::min<juce::int64>(numSamples, lengthInSamples - startSampleInFile), 0, numSamples);
    stream_.arm(frames * static_cast<juce::int64>(numChannels) * bitsPerSample / 8);
    const bool read =
        inner_->readSamples(destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    stream_.disarm();
    return read && !stream_.readShort();
  }

  juce::AudioChannelSet getChannelLayout() override { return inner_->getChannelLayout(); }

  // Whether the reader takes the frames from the file's bytes itself (readWords).
  bool readsPcm() const { return audioAt_ >= 0; }

  void noteFile(const file_state& file) {
    file_ = file;
    fileKnown_ = true;
  }

  // The bytes the reader's file holds as the stat of its path shows them,
  // or -1 where that stat is of another file (the path now names a file put
  // in its place), of the file written since the reader was told it (bytes
  // read ahead may be stale), or the reader was told no file.
  juce::int64 bytesNow(const file_state* pathNow) const {
    if (pathNow == nullptr || !fileKnown_ || pathNow->device != file_.device || pathNow->inode != file_.inode ||
        pathNow->written != file_.written)
      return -1;
    return pathNow->bytes;
  }

  // `count` frames from `start`, both within the audio, into the first
  // `used` channels as readAudioChannels delivers 16- and 24-bit PCM:
  // integers left-justified in 32 bits, or with `wantFloat` the bits of
  // their floats. `heldNow`: what the file holds now (bytesNow).
  bool readWords(std::int32_t* const* channels, int used, juce::int64 start, int count, bool wantFloat,
                 juce::int64 heldNow) {
    static_assert(sizeof(int) == sizeof(std::int32_t));
    return readPcm(reinterpret_cast<int* const*>(channels), used, 0, start, count, wantFloat, heldNow);
  }

 private:
  // What the reader reads of the file beyond a read once the file is known
  // to hold it: a stereo session's blocks of 1,024 frames were a read call
  // each. A block larger than this goes to the file by itself.
  static constexpr juce::int64 kReadAhead = juce::int64{128} << 10;

  // The frames' bytes taken a piece of at most a MiB at a time (fetch), and
  // every channel's samples taken from them as the toolkit gives them
  // (left-justified in 32 bits) or, with `floats`, as their floats;
  // channels beyond the file's read as zeros. False when the file no longer
  // holds them all.
  bool readPcm(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
               int numSamples, bool floats, juce::int64 heldNow) {
    const int pieceFrames = std::max(1, (1 << 20) / frameBytes_);
    const int fileChannels = static_cast<int>(numChannels);
    const auto stride = static_cast<std::size_t>(frameBytes_);
    const int bits = static_cast<int>(bitsPerSample);
    for (int done = 0; done < numSamples;) {
      const int frames = std::min(pieceFrames, numSamples - done);
      const unsigned char* frame = fetch(startSampleInFile + done, frames, heldNow);
      if (frame == nullptr) return false;
      if (floats && bits == 16 && fileChannels == 2 && numDestChannels == 2 && destSamples[0] != nullptr &&
          destSamples[1] != nullptr) {
        const int at = startOffsetInDestBuffer + done;
        take16BitStereoFloatPair(frame, destSamples[0] + at, destSamples[1] + at, frames);
        done += frames;
        continue;
      }
      for (int c = 0; c < numDestChannels; ++c) {
        int* out = destSamples[c];
        if (out == nullptr) continue;
        out += startOffsetInDestBuffer + done;
        if (c >= fileChannels) {
          std::fill_n(out, frames, 0);
          continue;
        }
        if (bits == 16 && fileChannels == 2) {
          // Stereo 16-bit, the commonest file: a frame is one 32-bit word,
          // a loop the compiler widens (the general one, of a stride known
          // only when it runs, it does not).
          (floats ? take16BitStereoFloats : take16BitStereo)(frame, c, out, frames);
          continue;
        }
        const unsigned char* in = frame + static_cast<std::size_t>(c) * static_cast<std::size_t>(bits / 8);
        if (floats)
          takeChannel<true>(in, stride, bits, out, frames);
        else
          takeChannel<false>(in, stride, bits, out, frames);
      }
      done += frames;
    }
    return true;
  }

  // The bytes of `frames` frames from `first` on, with at least one byte
  // readable beyond them (a 24-bit sample is taken as four bytes); null
  // when the file no longer holds them all. Where the file is known to hold
  // every byte of them now (`heldNow`), they are taken from the bytes read
  // ahead, or read with as many more as the buffer takes of the audio the
  // file held when it was opened; otherwise they are read from the file
  // alone, as the file is now.
  const unsigned char* fetch(juce::int64 first, int frames, juce::int64 heldNow) {
    const juce::int64 from = audioAt_ + first * frameBytes_;
    const juce::int64 bytes = static_cast<juce::int64>(frames) * frameBytes_;
    const juce::int64 to = from + bytes;
    if (heldNow >= to && bytes <= kReadAhead) {
      if (from >= aheadAt_ && to <= aheadAt_ + aheadHeld_)
        return reinterpret_cast<const unsigned char*>(ahead_.data() + (from - aheadAt_));
      const juce::int64 audioEnd = audioAt_ + lengthInSamples * frameBytes_;
      const juce::int64 want = std::clamp(std::min(audioEnd, heldNow) - from, bytes, kReadAhead);
      if (ahead_.empty()) ahead_.resize(static_cast<std::size_t>(std::min(kReadAhead, audioEnd - audioAt_)) + 1);
      if (ahead_.size() < static_cast<std::size_t>(want) + 1) ahead_.resize(static_cast<std::size_t>(want) + 1);
      aheadHeld_ = 0;
      aheadAt_ = from;
      if (!readFully(ahead_.data(), from, want, aheadHeld_) && aheadHeld_ < bytes) {
        aheadHeld_ = 0;
        return nullptr;
      }
      return reinterpret_cast<const unsigned char*>(ahead_.data());
    }
    if (raw_.size() < static_cast<std::size_t>(bytes) + 1) raw_.resize(static_cast<std::size_t>(bytes) + 1);
    juce::int64 held = 0;
    if (!readFully(raw_.data(), from, bytes, held)) return nullptr;
    return reinterpret_cast<const unsigned char*>(raw_.data());
  }

  // Reads `bytes` bytes from `at` into `target`, a read call for as many as
  // the file gives at once; false when it gives fewer (`held` says how many).
  bool readFully(char* target, juce::int64 at, juce::int64 bytes, juce::int64& held) {
    held = 0;
    if (!stream_.setPosition(at)) return false;
    while (held < bytes) {
      const int got = stream_.read(target + held, static_cast<int>(bytes - held));
      if (got <= 0) return false;
      held += got;
    }
    return true;
  }

  std::unique_ptr<juce::AudioFormatReader> inner_;
  xml_chunk_hiding_stream& stream_;  // owned by the inner reader
  juce::int64 audioAt_ = -1;         // -1: every read through the toolkit's reader
  int frameBytes_ = 0;
  std::vector<char> raw_;
  // The file the reader reads (noteFile), when it was told it.
  file_state file_;
  bool fileKnown_ = false;
  // Bytes read ahead: aheadHeld_ of them from the file position aheadAt_.
  std::vector<char> ahead_;
  juce::int64 aheadAt_ = 0;
  juce::int64 aheadHeld_ = 0;
};

int clippedCount(std::int64_t left, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(count, left));
}

}  // namespace

int largestLayoutChannelCount() {
  static const int largest = [] {
    int most = 0;
    for (const auto* table : {&layoutInfoTable.get(), &largeLayoutInfoTable.get()})
      for (const auto& [id, layout] : *table) most = std::max(most, layout.mainChannels + layout.lfeChannels);
    return most;
  }();
  return largest;
}

std::unique_ptr<juce::AudioFormatReader> createWavReader(std::unique_ptr<juce::FileInputStream> stream) {
  if (!stream || !stream->openedOk()) return nullptr;
  wav_chunks found;
  if (!wavChunksAreSound(*stream, found) || !stream->setPosition(0)) return nullptr;
  const juce::int64 fileSize = stream->getTotalLength();
  juce::WavAudioFormat format;
  auto* hiding = new xml_chunk_hiding_stream(std::move(stream), found.firstDataAt);
  if (found.dataChunks > 1) {
    std::printf("\nvse_server : WAV file has %d audio chunks: the first is read", found.dataChunks);
    std::fflush(stdout);
  }
  // Taken by the reader, or deleted when it is refused.
  std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(hiding, true));
  if (!reader) return nullptr;
  hiding->headerDone();
  // The length is that of the audio the file holds, whatever its header
  // claims. A frame takes at least a byte, whatever odd sample size a
  // format names (the reader may derive one of 0 bits).
  const juce::int64 frameBytes =
      std::max<juce::int64>(1, static_cast<juce::int64>(reader->numChannels) * reader->bitsPerSample / 8);
  // Where the walk found no audio chunk the reader may still have found
  // one: no file holds more frames than its size gives.
  const juce::int64 held = found.dataBytesHeld >= 0 ? found.dataBytesHeld : fileSize;
  reader->lengthInSamples = std::min(reader->lengthInSamples, held / frameBytes);
  return std::make_unique<held_wav_reader>(std::move(reader), *hiding,
                                           found.firstDataAt >= 0 ? found.firstDataAt + 8 : -1, found.frameBytes);
}

audio_file_kind audioFileKind(const juce::File& file) {
  const juce::String extension = file.getFileExtension().toLowerCase();
  if (extension == ".wav" || extension == ".wave" || extension == ".bwf" || extension == ".rf64")
    return audio_file_kind::wav;
  if (extension == ".flac") return audio_file_kind::flac;
  return audio_file_kind::other;
}

std::unique_ptr<juce::AudioFormatReader> createAudioReader(const juce::File& file,
                                                           std::unique_ptr<juce::FileInputStream> stream) {
  const audio_file_kind kind = audioFileKind(file);
  if (kind == audio_file_kind::wav) return createWavReader(std::move(stream));
  if (kind != audio_file_kind::flac || !stream || !stream->openedOk()) return nullptr;
  // Its length bounded by what the file holds, its reads failing where the
  // stream cannot be decoded (see flac_file_reader.h).
  return createFlacReader(std::move(stream));
}

std::string audioFileShortfall(const std::string& path, bool decodeFlac) {
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (path.empty() || !stream->openedOk() || file.isDirectory()) return {};
  if (audioFileKind(file) == audio_file_kind::flac) {
    if (!decodeFlac) return {};
    const std::string fault = flacStreamFault(std::move(stream));
    return fault.empty() ? fault : "FLAC file does not hold what its header claims: " + fault;
  }
  // A wave file is known by its first bytes, whatever its name: a 64-bit
  // one (an ADM file) may be named ".bwf" or ".rf64".
  wav_chunks found;
  if (!wavChunksAreSound(*stream, found)) return {};
  const std::string cut = std::string(found.form) + " file is cut short: ";
  if (found.dataBytesClaimed >= 0 && found.dataBytesHeld < found.dataBytesClaimed &&
      !unknownAudioLength(found.dataBytesClaimed)) {
    const juce::int64 frameBytes = std::max(1, found.frameBytes);
    return cut + "its header claims " + std::to_string(found.dataBytesClaimed / frameBytes) +
           " sample frames, the file holds " + std::to_string(found.dataBytesHeld / frameBytes);
  }
  // The audio is whole, but what followed it (an ADM file's track table and
  // text) is gone.
  if (const juce::int64 fileSize = stream->getTotalLength(); found.fileBytesClaimed > fileSize)
    return cut + "its ds64 chunk claims " + std::to_string(found.fileBytesClaimed) + " bytes, the file holds " +
           std::to_string(fileSize);
  return {};
}

std::uint32_t fileSpeakerMask(const juce::AudioFormatReader& reader) {
  const juce::String text = reader.metadataValues.getValue("ChannelMask", "");
  if (text.isEmpty()) return 0;
  // The toolkit writes the WAV mask as a signed decimal.
  return static_cast<std::uint32_t>(text.getLargeIntValue() & 0xFFFFFFFF);
}

int getAudioFileInfo(const std::string& path, int& channelCount, std::uint64_t& lengthInSamples, int& bitsPerSample,
                     bool& usesFloatingPoint, float& sampleRate, juce::AudioChannelSet& channelLayout,
                     juce::StringArray* metadataKeys, juce::StringArray* metadataValues, std::uint32_t* speakerMask) {
  if (path.empty()) return -1;
  // A relative path names a file below the working folder.
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (!stream->openedOk() || file.isDirectory()) return -1;

  const std::unique_ptr<juce::AudioFormatReader> reader = createAudioReader(file, std::move(stream));
  if (!reader || reader->lengthInSamples < 0) return -1;

  channelCount = static_cast<int>(reader->numChannels);
  lengthInSamples = static_cast<std::uint64_t>(reader->lengthInSamples);
  bitsPerSample = static_cast<int>(reader->bitsPerSample);
  usesFloatingPoint = reader->usesFloatingPointData;
  sampleRate = static_cast<float>(reader->sampleRate);
  channelLayout = reader->getChannelLayout();
  if (speakerMask != nullptr) *speakerMask = fileSpeakerMask(*reader);
  if (metadataKeys && metadataValues) {
    // Text that is not valid UTF-8 (a label or loop text read as such) is refused.
    const auto valid = [](const juce::String& text) {
      return juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), static_cast<int>(text.getNumBytesAsUTF8()));
    };
    const juce::StringArray& keys = reader->metadataValues.getAllKeys();
    const juce::StringArray& values = reader->metadataValues.getAllValues();
    metadataKeys->clear();
    metadataValues->clear();
    for (int i = 0; i < keys.size() && i < values.size(); ++i) {
      if (!valid(keys[i]) || !valid(values[i])) continue;
      metadataKeys->add(keys[i]);
      metadataValues->add(values[i]);
    }
    // An ID3 chunk comes as one pair: "ID3" with the tag's bytes as text.
    juce::MemoryBlock id3;
    if (audioFileKind(file) == audio_file_kind::wav) {
      juce::FileInputStream again(file);
      wav_chunks ignored;
      if (again.openedOk()) wavChunksAreSound(again, ignored, &id3);
    }
    if (!id3.isEmpty()) {
      metadataKeys->add("ID3");
      metadataValues->add(id3.toBase64Encoding());
    }
  }
  return 0;
}

namespace {

// The name of a WAVE format tag the service does not read.
std::string waveFormatName(unsigned tag) {
  switch (tag) {
    case 0x0002:
      return "ADPCM";
    case 0x0006:
      return "A-law";
    case 0x0007:
      return "\xC2\xB5-law";
    case 0x0011:
      return "IMA ADPCM";
    case 0x0055:
      return "MP3";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "format 0x%04X", tag);
      return text;
    }
  }
}

constexpr const char* kReadable = "; the service reads WAV files of integer PCM (8 to 32 bits) or 32-bit float";

// Why a RIFF or RF64 file's chunks give no audio the reader takes; empty
// when none of the known causes is found.
std::string waveRefusal(juce::InputStream& in) {
  const juce::int64 fileSize = in.getTotalLength();
  in.setPosition(0);
  const int form = in.readInt();
  const auto formLength = static_cast<juce::uint32>(in.readInt());
  if (in.readInt() != chunkId("WAVE")) return {};
  if (form == chunkId("BW64")) return "a BW64 file is read as an ADM file: send it with FileType: ADM";
  juce::int64 position = 12;
  // A streaming writer leaves the sizes of an empty file (0, or the 36 of
  // its header alone) in front of the audio it then writes.
  if (form == chunkId("RIFF") && (formLength == 0 || formLength == 36) && fileSize > 44)
    return "its RIFF header gives the file " + std::to_string(formLength) + " bytes, it holds " +
           std::to_string(fileSize) + ": a writer that streamed it never filled its sizes in; rewrite the file";
  bool dataSeen = false;
  while (position + 8 <= fileSize) {
    in.setPosition(position);
    const int id = in.readInt();
    const juce::int64 length = static_cast<juce::uint32>(in.readInt());
    const juce::int64 body = position + 8;
    if (id == chunkId("data")) {
      if (form == chunkId("RIFF") && length == 0 && fileSize > body)
        return "its audio chunk claims 0 bytes while " + std::to_string(fileSize - body) +
               " follow it: a writer that streamed it never filled its sizes in; rewrite the file";
      if (length == 0) return "its audio chunk holds no samples";
      dataSeen = true;
    } else if (id == chunkId("fmt ") && body + 16 <= fileSize) {
      if (dataSeen) return "its format chunk follows its audio chunk; the service reads files whose format comes first";
      in.setPosition(body);
      unsigned tag = static_cast<juce::uint16>(in.readShort());
      const unsigned channels = static_cast<juce::uint16>(in.readShort());
      in.setPosition(body + 14);
      const unsigned bits = static_cast<juce::uint16>(in.readShort());
      if (tag == 0xFFFE && length >= 40 && body + 26 <= fileSize) {
        in.setPosition(body + 24);
        tag = static_cast<juce::uint16>(in.readShort());  // the sub-format's first two bytes
      }
      if (channels == 0) return "its format names no channels";
      if (static_cast<int>(channels) > largestLayoutChannelCount())
        return "its format names " + std::to_string(channels) + " channels; the widest layout has " +
               std::to_string(largestLayoutChannelCount());
      if (tag == 3 && bits == 64) return std::string("its samples are 64-bit float") + kReadable;
      if (tag != 1 && tag != 3) return "its samples are " + waveFormatName(tag) + kReadable;
      if ((tag == 1 && (bits < 8 || bits > 32)) || (tag == 3 && bits != 32))
        return "its format names " + std::to_string(bits) + "-bit samples" + kReadable;
    }
    position = body + length + (length & 1);
  }
  if (!dataSeen) return "it has no audio chunk";
  return {};
}

}  // namespace

std::string audioFileRefusal(const std::string& path) {
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
  juce::FileInputStream in(file);
  if (path.empty() || !in.openedOk() || file.isDirectory()) return {};
  char magic[4] = {};
  if (in.read(magic, 4) != 4) return "the file holds " + std::to_string(in.getTotalLength()) + " bytes";
  const std::string_view start(magic, 4);
  const audio_file_kind kind = audioFileKind(file);
  if (start == "OggS") return "an Ogg stream (Ogg FLAC or Vorbis); the service reads native FLAC files and WAV files";
  if (start == "fLaC") {
    if (kind != audio_file_kind::flac) return "a FLAC stream in a file not named \".flac\": name it so";
    return "its FLAC header names no sample rate, no channels or more than 8, or a sample size outside 4 to 32 bits";
  }
  if (start == "RIFF" || start == "RF64" || start == "BW64") {
    if (kind == audio_file_kind::flac) return "a wave file named \".flac\": name it \".wav\"";
    if (kind == audio_file_kind::other) return "a wave file not named \".wav\": name it so";
    return waveRefusal(in);
  }
  return {};
}

int readAudioChannel(juce::AudioFormatReader* reader, std::int64_t start, int count, std::int32_t* buffer,
                     bool wantFloat) {
  return readAudioChannels(reader, 1, start, count, &buffer, wantFloat);
}

void noteReaderFile(juce::AudioFormatReader* reader, const file_state& file) {
  if (reader != nullptr && typeid(*reader) == typeid(held_wav_reader))
    static_cast<held_wav_reader*>(reader)->noteFile(file);
}

int readAudioChannels(juce::AudioFormatReader* reader, int channelCount, std::int64_t start, int count,
                      std::int32_t* const* channels, bool wantFloat, const file_state* pathNow) {
  if (!reader) return 1;
  if (start >= reader->lengthInSamples) return 2;
  // A start before the first sample reads as silence up to it.
  count = clippedCount(reader->lengthInSamples, count);
  count = clippedCount(reader->lengthInSamples - start, count);
  const int used = std::max(0, std::min(channelCount, static_cast<int>(reader->numChannels)));
  if (used == 0 || count == 0) return 0;
  if (!channels) return 1;
  // Plain 16- and 24-bit PCM goes from the file's bytes to the words asked
  // for in one pass. (The type asked by its id: a cast that walks the
  // class tree cost more than the rest of a block's bookkeeping.)
  if (typeid(*reader) == typeid(held_wav_reader)) {
    if (auto* held = static_cast<held_wav_reader*>(reader); held->readsPcm() && start >= 0)
      return held->readWords(channels, used, start, count, wantFloat, held->bytesNow(pathNow)) ? 0 : 1;
  }
  static_assert(sizeof(int) == sizeof(std::int32_t));
  if (!reader->read(channels, used, start, count, false)) return 1;
  const bool beyond24Bits = reader->usesFloatingPointData || reader->bitsPerSample > 24;
  for (int c = 0; c < used; ++c) convert(channels[c], count, reader->usesFloatingPointData, wantFloat, beyond24Bits);
  return 0;
}

int waveAudioChunkCount(const std::string& path) {
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
  juce::FileInputStream in(file);
  if (!in.openedOk() || audioFileKind(file) != audio_file_kind::wav) return 0;
  wav_chunks found;
  if (!wavChunksAreSound(in, found)) return 0;
  return found.dataChunks;
}

word_length_losses wordLengthLosses(const std::string& path) {
  word_length_losses losses;
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
  const auto reader = createAudioReader(file, std::make_unique<juce::FileInputStream>(file));
  if (!reader) return losses;
  losses.bits = static_cast<int>(reader->bitsPerSample);
  losses.floatingPoint = reader->usesFloatingPointData;
  if (!losses.floatingPoint && losses.bits <= 24) return losses;
  constexpr int kBlock = 4096;
  const int channels = static_cast<int>(reader->numChannels);
  std::vector<std::int32_t> storage(static_cast<std::size_t>(channels) * kBlock);
  std::vector<int*> pointers(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) pointers[static_cast<std::size_t>(c)] = storage.data() + c * kBlock;
  for (juce::int64 at = 0; at < reader->lengthInSamples; at += kBlock) {
    const int count = static_cast<int>(std::min<juce::int64>(kBlock, reader->lengthInSamples - at));
    if (!reader->read(pointers.data(), channels, at, count, false)) break;
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < count; ++i) {
        const std::int32_t v = pointers[static_cast<std::size_t>(c)][i];
        if (!losses.floatingPoint) {
          losses.rounded += (v & 0xFF) != 0 ? 1 : 0;
          continue;
        }
        float x;
        std::memcpy(&x, &v, sizeof x);
        const double scaled = static_cast<double>(x) * 8388608.0;
        if (!(scaled >= -8388608.5 && scaled < 8388607.5))
          ++losses.clipped;
        else if (scaled != std::nearbyint(scaled))
          ++losses.rounded;
      }
  }
  return losses;
}

std::string wordLengthWarning(const word_length_losses& losses) {
  if (losses.rounded == 0 && losses.clipped == 0) return {};
  std::string text = "the file's ";
  text.append(std::to_string(losses.bits))
      .append(losses.floatingPoint ? "-bit float" : "-bit integer")
      .append(" samples are taken as 24-bit integers:");
  if (losses.rounded != 0)
    text.append(" ")
        .append(std::to_string(losses.rounded))
        .append(" samples are rounded, their bits beyond the 24th not kept");
  if (losses.rounded != 0 && losses.clipped != 0) text.append(";");
  if (losses.clipped != 0)
    text.append(" ")
        .append(std::to_string(losses.clipped))
        .append(" samples beyond full scale are clipped at it in a 24-bit output");
  return text;
}
