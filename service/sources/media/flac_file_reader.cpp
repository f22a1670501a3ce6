/*
 * Wraps a libFLAC decoder in a juce::AudioFormatReader. The decoder pulls bytes from the JUCE
 * stream and pushes metadata and frames back through static callbacks, which find the reader
 * through the client pointer given at init. Metadata sets the format and sizes samples_; one
 * decoded frame at a time is then held there, located by bufferStart_ and bufferLength_, and reads
 * copy from it. Trouble in a decode step shows as errorSeen_ or an empty buffer, so both are
 * cleared before a step that fetches samples and tested after it. This state has no lock: use a
 * reader from one thread at a time.
 */
#include "service/sources/media/flac_file_reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kFlacMaxChannels = 8;       // what the format can carry
constexpr int kFlacLargestBlock = 65535;  // the format's largest block

// The base class owns the input stream and this class owns the decoder. The object is usable only
// once the constructor has reached its last line.
class flac_file_reader final : public juce::AudioFormatReader {
 public:
  // Each early return leaves ok_ false, which isUsable() reports; the stream is already owned by
  // then and is freed with the object.
  explicit flac_file_reader(juce::InputStream* in) : juce::AudioFormatReader(in, "FLAC file") {
    lengthInSamples = 0;
    decoder_ = FLAC__stream_decoder_new();
    if (decoder_ == nullptr) return;
    FLAC__stream_decoder_set_md5_checking(decoder_, false);
    // libFLAC passes on only STREAMINFO by default, so without this call takeComments would never
    // run.
    FLAC__stream_decoder_set_metadata_respond(decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_stream(decoder_, readCallback, seekCallback, tellCallback, lengthCallback,
                                         eofCallback, writeCallback, metadataCallback, errorCallback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return;
    // Runs metadataCallback for the blocks before the first frame. haveInfo_ is still false
    // afterwards when takeInfo refused the header's values.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || !haveInfo_) return;
    // The speakers of the channels: the stream's own mask, else the format's
    // assignment for the count.
    const std::uint32_t mask = taggedMask_ != 0 ? taggedMask_ : defaultMask(numChannels);
    if (mask != 0) metadataValues.set("ChannelMask", juce::String(static_cast<juce::int64>(mask)));
    // The decoder now stands at the first frame, so this is the size of the metadata in bytes.
    // Falling back to 0 counts the metadata as audio, which only loosens the bound.
    FLAC__uint64 audioStart = 0;
    if (!FLAC__stream_decoder_get_decode_position(decoder_, &audioStart)) audioStart = 0;
    // A stream that reports an unknown length as -1 gives a negative byte count here, hence a
    // bound of 0 and a reader without samples.
    const std::int64_t bound = flacSamplesHeldAtMost(input->getTotalLength() - static_cast<std::int64_t>(audioStart),
                                                     static_cast<int>(numChannels), largestBlock_);
    // Capped before the cast so that a huge unsigned claim cannot turn negative.
    std::int64_t length = static_cast<std::int64_t>(std::min<FLAC__uint64>(claimedLength_, INT64_MAX));
    if (length == 0) {
      // No length in the header: the stream is decoded once to count it.
      counting_ = true;
      // The last frame counted may carry the total past the bound; the min below cuts it back. A
      // step that adds nothing ends the loop, so it cannot spin on a decoder that makes no
      // progress.
      while (FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM && counted_ < bound) {
        const std::int64_t before = counted_;
        errorSeen_ = false;
        if (!FLAC__stream_decoder_process_single(decoder_) || errorSeen_ || counted_ == before) break;
      }
      counting_ = false;
      length = counted_;
      // Counting has used up the stream, so go back to the first frame. The metadata callbacks run
      // again on the way: takeInfo sets the same values anew, and a mask already found is kept.
      if (!FLAC__stream_decoder_reset(decoder_) || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
        return;
    }
    lengthInSamples = std::min(length, bound);
    ok_ = true;
  }

  // Runs before the base destructor frees the input, so the decoder is gone before the stream its
  // callbacks use.
  ~flac_file_reader() override {
    if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
  }

  // The decoder holds a pointer to this object, and a copy would delete the same decoder twice.
  flac_file_reader(const flac_file_reader&) = delete;
  flac_file_reader& operator=(const flac_file_reader&) = delete;

  bool isUsable() const { return ok_; }

  // Decodes the stream once from its first frame to its end and says why it
  // does not hold what its header claims: a frame that cannot be decoded,
  // carries other channels than the header names, or does not start where
  // the last one ended; frames that end before the claimed length or run
  // past it. Empty when the stream is whole. The reader reads on afterwards.
  std::string wholeStreamFault() {
    if (!ok_) return "the stream cannot be decoded";
    std::string fault;
    if (!FLAC__stream_decoder_reset(decoder_) || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
      return "the stream cannot be decoded";
    // The sample number at which the next frame has to start.
    std::int64_t next = 0;
    while (fault.empty()) {
      errorSeen_ = false;
      frameFault_.clear();
      // Emptied so that a length above 0 after the step proves that this step delivered a frame.
      bufferLength_ = 0;
      const bool decoded = FLAC__stream_decoder_process_single(decoder_) != 0;
      // The clean end: the step succeeds, brings no frame and leaves the decoder at the end of the
      // stream. Anything else without a frame is a fault.
      if (decoded && !errorSeen_ && bufferLength_ == 0 &&
          FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM)
        break;
      // takeFrame sets errorSeen_ along with frameFault_, so the more exact text has to be tested
      // first.
      if (!frameFault_.empty())
        fault = frameFault_;
      else if (!decoded || errorSeen_ || bufferLength_ == 0)
        fault = "the stream cannot be decoded from sample " + std::to_string(next) + " on";
      else if (bufferStart_ != next)
        fault = "a frame is missing or out of place at sample " + std::to_string(next);
      next = bufferStart_ + bufferLength_;
    }
    // The metadata pass below makes takeInfo refill samples_ with zeros; a buffer still marked as
    // held would then be read as silence.
    bufferLength_ = 0;
    // A claim of 0 means that the header names no length, so there is nothing to compare.
    if (fault.empty() && claimedLength_ != 0 && static_cast<FLAC__uint64>(next) != claimedLength_)
      fault =
          "its header claims " + std::to_string(claimedLength_) + " samples, its frames hold " + std::to_string(next);
    // Puts the decoder back at the first frame for later reads; if that fails, ok_ turns those
    // reads away.
    if (!FLAC__stream_decoder_reset(decoder_) || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
      ok_ = false;
    return fault;
  }

  // Copies run by run from the buffered frame, decoding another when the position leaves it. On
  // false, samples copied by earlier passes stay in the destination.
  bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override {
    if (!ok_) return false;
    std::int64_t position = startSampleInFile;
    const std::int64_t end = startSampleInFile + numSamples;
    // Where real samples end. With a length of 20000, a read of 1000 from 19500 copies 500 and
    // zeroes 500; one that starts at or past the length is all zeros and decodes nothing.
    const std::int64_t held = std::min<std::int64_t>(end, lengthInSamples);
    int written = startOffsetInDestBuffer;
    while (position < held) {
      // With bufferLength_ 0 this holds for any position, so an emptied buffer is never copied
      // from.
      if (position < bufferStart_ || position >= bufferStart_ + bufferLength_) {
        if (!decodeFrameHolding(position)) return false;
      }
      const auto from = static_cast<std::size_t>(position - bufferStart_);
      // Up to the end of the request or of the frame, whichever comes first. With frames of 4096,
      // reading 200 samples from 4000 takes 96 from the first frame and 104 from the next.
      const auto n = static_cast<int>(std::min(held, bufferStart_ + bufferLength_) - position);
      for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr && c < static_cast<int>(numChannels))
          std::memcpy(destSamples[c] + written, samples_[static_cast<std::size_t>(c)].data() + from,
                      static_cast<std::size_t>(n) * sizeof(int));
      position += n;
      written += n;
    }
    if (position < end)
      for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
          std::memset(destSamples[c] + written, 0, static_cast<std::size_t>(end - position) * sizeof(int));
    return true;
  }

 private:
  // Decodes the frame that holds `position`: the next one when it follows
  // the buffered one, else by seeking. False when the stream does not give
  // that sample: a decoder error, a failed seek, the end of the stream, or a
  // frame that does not start where the last one ended.
  bool decodeFrameHolding(std::int64_t position) {
    errorSeen_ = false;
    // Has to be worked out before the buffer is emptied below. With samples 4096 to 8191 held,
    // position 8192 is next and needs no seek.
    const bool next = bufferLength_ > 0 && position == bufferStart_ + bufferLength_;
    const std::int64_t expected = next ? position : -1;
    bufferLength_ = 0;
    bool decoded = false;
    if (next) {
      decoded = FLAC__stream_decoder_process_single(decoder_) != 0;
    } else {
      // The seek itself delivers a frame through writeCallback, and libFLAC may trim it to begin
      // at the wanted sample, so the buffer can hold less than a full block.
      decoded = FLAC__stream_decoder_seek_absolute(decoder_, static_cast<FLAC__uint64>(position)) != 0;
      // After a failed seek libFLAC needs a flush or reset before it decodes again. The buffer
      // stays empty, so the next read seeks afresh.
      if (!decoded) FLAC__stream_decoder_flush(decoder_);
    }
    // A frame can arrive in the same step as an error, when the decoder skips damage and finds a
    // later one. It is dropped, so the gap is not passed over.
    if (!decoded || errorSeen_ || bufferLength_ == 0) {
      bufferLength_ = 0;
      return false;
    }
    if (expected >= 0 && bufferStart_ != expected) {
      bufferLength_ = 0;
      return false;
    }
    return position >= bufferStart_ && position < bufferStart_ + bufferLength_;
  }

  void takeInfo(const FLAC__StreamMetadata_StreamInfo& info) {
    // These limits keep the shift in takeFrame between 0 and 28 bits.
    if (info.sample_rate == 0 || info.channels == 0 || info.channels > kFlacMaxChannels || info.bits_per_sample < 4 ||
        info.bits_per_sample > 32)
      return;
    sampleRate = info.sample_rate;
    numChannels = info.channels;
    bitsPerSample = info.bits_per_sample;
    usesFloatingPointData = false;
    claimedLength_ = info.total_samples;
    // Never below 16, so the bound on the length and the buffers have a usable block size even
    // when the header gives 0.
    largestBlock_ = std::clamp(static_cast<int>(info.max_blocksize), 16, kFlacLargestBlock);
    samples_.assign(numChannels, std::vector<int>(static_cast<std::size_t>(largestBlock_)));
    haveInfo_ = true;
  }

  // Runs inside a decode or seek call. It stores the frame, or flags it and leaves the buffer as
  // the caller emptied it.
  FLAC__StreamDecoderWriteStatus takeFrame(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
    const auto blocksize = static_cast<int>(frame.header.blocksize);
    // Only the length matters here, so no samples are copied and the buffer is not touched.
    if (counting_) {
      counted_ += blocksize;
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // bufferStart_ is compared with sample positions, so a frame numbered any other way is
    // refused.
    if (!haveInfo_ || frame.header.channels != numChannels ||
        frame.header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER) {
      if (haveInfo_ && frame.header.channels != numChannels)
        frameFault_ = "a frame carries " + std::to_string(frame.header.channels) + " channels, the header names " +
                      std::to_string(numChannels);
      errorSeen_ = true;
      // Aborting would stop the decoder until a flush or reset; errorSeen_ already tells the
      // caller.
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (blocksize > largestBlock_) {
      // A frame above the header's largest block: rare enough to grow for.
      largestBlock_ = blocksize;
      for (auto& channel : samples_) channel.resize(static_cast<std::size_t>(blocksize));
    }
    // A 24-bit sample moves up by 8: 0x123456 becomes 0x12345600, and -1 becomes -256. Shifting as
    // unsigned keeps negative samples well defined.
    const unsigned shift = 32 - bitsPerSample;
    for (unsigned c = 0; c < numChannels; ++c) {
      int* out = samples_[c].data();
      const FLAC__int32* in = buffer[c];
      for (int i = 0; i < blocksize; ++i) out[i] = static_cast<int>(static_cast<std::uint32_t>(in[i]) << shift);
    }
    bufferStart_ = static_cast<std::int64_t>(frame.header.number.sample_number);
    bufferLength_ = blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // The speakers the format assigns to the channels of a stream that names
  // none (as WAVE mask bits): mono, stereo, L R C, quad, 5.0, 5.1, 6.1
  // (back centre and sides), 7.1 (backs and sides).
  static std::uint32_t defaultMask(unsigned channels) {
    constexpr std::uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    // Indexed by channel count: 6 gives 0x3F, a count above 8 gives 0.
    return channels < std::size(masks) ? masks[channels] : 0;
  }

  // A WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment ("0x063F", or decimal);
  // the first one counts.
  void takeComments(const FLAC__StreamMetadata_VorbisComment& comments) {
    static constexpr std::string_view kKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
    // A value of 0 or one that does not parse leaves taggedMask_ at 0, so the search goes on to
    // the next comment.
    for (FLAC__uint32 i = 0; i < comments.num_comments && taggedMask_ == 0; ++i) {
      const auto& entry = comments.comments[i];
      // Needs at least one character after the key, which also keeps text[k] below within the
      // entry.
      if (entry.entry == nullptr || entry.length <= kKey.size()) continue;
      const std::string_view text(reinterpret_cast<const char*>(entry.entry), entry.length);
      bool same = true;
      for (std::size_t k = 0; k < kKey.size() && same; ++k)
        same = std::toupper(static_cast<unsigned char>(text[k])) == kKey[k];
      if (!same) continue;
      std::string value(text.substr(kKey.size()));
      // A bare "0x" is taken as decimal; parsing stops at the x and the value is ignored.
      const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
      char* end = nullptr;
      // The std::string copy supplies the terminator that strtoull and the *end test rely on.
      // "0x063F" is parsed as 063F in base 16, giving 0x63F; trailing characters or a value above
      // 32 bits are refused.
      const unsigned long long parsed = std::strtoull(value.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
      if (end != nullptr && *end == '\0' && parsed <= 0xFFFFFFFFull) taggedMask_ = static_cast<std::uint32_t>(parsed);
    }
  }

  static flac_file_reader& self(void* data) { return *static_cast<flac_file_reader*>(data); }

  // A read that returns 0 or less is reported as the end of the stream, so a failed read looks
  // like a file cut short.
  static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                    void* data) {
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // At most 1 MiB a call, which keeps the size within an int; the decoder asks again for more.
    const int wanted = static_cast<int>(std::min<size_t>(*bytes, 1 << 20));
    const int got = self(data).input->read(buffer, wanted);
    *bytes = got > 0 ? static_cast<size_t>(got) : 0;
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    return self(data).input->setPosition(static_cast<juce::int64>(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  // A negative position would become a huge unsigned offset, so it is reported as 0.
  static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<FLAC__uint64>(std::max<juce::int64>(0, self(data).input->getPosition()));
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    *length = static_cast<FLAC__uint64>(std::max<juce::int64>(0, self(data).input->getTotalLength()));
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* data) { return self(data).input->isExhausted(); }
  static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* data) {
    return self(data).takeFrame(*frame, buffer);
  }
  static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) self(data).takeInfo(metadata->data.stream_info);
    if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) self(data).takeComments(metadata->data.vorbis_comment);
  }
  // Only notes the error: libFLAC goes on looking for the next frame, and the code that made the
  // call checks the flag.
  static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    self(data).errorSeen_ = true;
  }

  FLAC__StreamDecoder* decoder_ = nullptr;
  std::vector<std::vector<int>> samples_;  // the decoded frame, channel by channel
  std::int64_t bufferStart_ = 0;           // its first sample
  std::int64_t bufferLength_ = 0;          // its samples, 0 when none is held
  // Samples per channel as the header gives them, 0 when it names none.
  FLAC__uint64 claimedLength_ = 0;
  std::uint32_t taggedMask_ = 0;  // the stream's channel mask comment, 0 without one
  // Also the size of each channel's vector in samples_, so the two have to change together.
  int largestBlock_ = kFlacLargestBlock;
  std::string frameFault_;  // why the last frame was refused, when it says more than an error
  std::int64_t counted_ = 0;
  bool counting_ = false;
  bool haveInfo_ = false;
  bool errorSeen_ = false;
  bool ok_ = false;
};

}  // namespace

// Bounds the length before any frame is decoded, so a false claim in the header costs nothing to
// cut down.
std::int64_t flacSamplesHeldAtMost(std::int64_t audioBytes, int channels, int largestBlock) {
  if (audioBytes <= 0 || channels <= 0 || largestBlock <= 0) return 0;
  // Subframe bits are rounded up to whole bytes: 2 channels need 18 bits, so 3 bytes, and the
  // frame 11.
  const std::int64_t smallestFrame = 6 + (9 * static_cast<std::int64_t>(channels) + 7) / 8 + 2;
  // Dividing first counts whole frames only: 15 bytes of stereo with blocks of 4096 give 1 frame
  // and 4096 samples.
  return audioBytes / smallestFrame * largestBlock;
}

std::unique_ptr<juce::AudioFormatReader> createFlacReader(std::unique_ptr<juce::InputStream> stream) {
  if (!stream) return nullptr;
  auto reader = std::make_unique<flac_file_reader>(stream.release());
  // Dropping the reader here also frees the stream it took over.
  if (!reader->isUsable()) return nullptr;
  return reader;
}

std::string flacStreamFault(std::unique_ptr<juce::InputStream> stream) {
  if (!stream) return "the file cannot be opened";
  // A reader whose constructor gave up still answers: wholeStreamFault then returns its general
  // text.
  flac_file_reader reader(stream.release());
  return reader.wholeStreamFault();
}
