#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

// The most channels a file may have: those of the widest speaker layout. A
// WAV file whose format names more is refused.
int largestLayoutChannelCount();

// A WAV reader on an open stream, after the same soundness check of its
// chunks as getAudioFileInfo; null when the file is refused or unreadable.
// Its length is the audio the file holds, and a read fails where the file
// no longer holds what it read (the file shrank after it was opened).
// Takes the stream in every case.
std::unique_ptr<juce::AudioFormatReader> createWavReader(std::unique_ptr<juce::FileInputStream> stream);

// What a file's extension, in any letter case, names: a wave file (".wav",
// ".wave", ".bwf", ".rf64"), a FLAC file (".flac") or another.
enum class audio_file_kind { wav, flac, other };
audio_file_kind audioFileKind(const juce::File& file);

// Why a file meant as audio gives no audio that the readers take, as far as
// its first bytes tell: an Ogg stream, a stream under another format's
// name, a BW64 file (read as ADM), a wave file whose header a streaming
// writer never filled in (a RIFF size of 0 or 36, an audio chunk of 0
// bytes before audio), whose format names no channels or more than any
// layout has, whose samples are of a kind not read (64-bit float, A-law,
// mu-law, ADPCM and the like), whose format follows its audio or which
// has no audio chunk. Empty when none of these is found.
std::string audioFileRefusal(const std::string& path);

// The reader that a file's extension selects (audioFileKind): a wave file
// through createWavReader, ".flac" through createFlacReader
// (a length the file can hold, reads that fail where the stream cannot be
// decoded; it refuses a stream that reports no sample rate above 0); null
// for another extension or a file the reader refuses. Takes the stream in
// every case.
std::unique_ptr<juce::AudioFormatReader> createAudioReader(const juce::File& file,
                                                           std::unique_ptr<juce::FileInputStream> stream);

// Opens a wave or FLAC file (audioFileKind) and reports its format. 0 on success; -1 when the file cannot be opened,
// has another extension or cannot be parsed, the out values then untouched.
// A WAV file is refused before it is parsed when a chunk other than the audio
// claims more bytes than the file holds, or when it names more channels than
// the widest layout.
// The metadata lists, when given, receive the file's metadata keys and values
// in order. `speakerMask`, when given, receives the speaker mask the file's
// channels follow (fileSpeakerMask).
int getAudioFileInfo(const std::string& path, int& channelCount, std::uint64_t& lengthInSamples, int& bitsPerSample,
                     bool& usesFloatingPoint, float& sampleRate, juce::AudioChannelSet& channelLayout,
                     juce::StringArray* metadataKeys = nullptr, juce::StringArray* metadataValues = nullptr,
                     std::uint32_t* speakerMask = nullptr);

// The speaker mask (WAVE extensible channel mask bits) that a reader's
// channels follow: a WAV file's extensible format names it; a FLAC stream
// names it in its WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment, or follows the
// format's own assignment for its channel count. 0 when the file names no
// positions (a plain WAV format, or a mask of 0).
std::uint32_t fileSpeakerMask(const juce::AudioFormatReader& reader);

// Why a wave file (RIFF, RF64 or BW64, whatever its name) or a FLAC
// (".flac") file holds less than its header claims, or empty when it holds
// it all (or is no such file, or cannot be opened: getAudioFileInfo refuses
// those). A wave file whose audio chunk claims more bytes than follow it is
// cut short, unless the claim is the "not known" length of a streaming
// writer (all bits set, or about 2^31 bytes); so is a 64-bit one whose ds64
// chunk gives the file more bytes than it has (0 and all bits set claim
// nothing). The reason names the container ("WAV", "RF64", "BW64"). A FLAC
// file is decoded once to its end when `decodeFlac` is set
// (flacStreamFault); otherwise it is not looked at.
std::string audioFileShortfall(const std::string& path, bool decodeFlac);

// What a stat of a file's path found: the file it names (its device and
// inode), the bytes that file holds and when it was last written (ns).
struct file_state {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t bytes = -1;
  std::int64_t written = 0;
};

// Tells a WAV reader (createWavReader) which file its stream reads, as a
// stat of the file's path found it; its reads may then take bytes read
// ahead (readAudioChannels). Stat the path before and after the stream is
// opened, and tell it only when both name the same file. No effect on other
// readers.
void noteReaderFile(juce::AudioFormatReader* reader, const file_state& file);

// Reads up to `count` samples of the reader's first channel from `start` into
// `buffer` (32-bit words). A float reader delivers float bit patterns; with
// `wantFloat` false they become integers x * 2^31, and an integer reader's
// samples v become floats v * 2^-31 when `wantFloat` is true. Words beyond
// 24 bits (32-bit integers, floats within full scale) are rounded to the
// 24-bit grid, to the nearest and ties to even (the largest 24-bit value
// at the top); floats beyond full scale are delivered as they are (a
// 24-bit output clips them), and as integers capped at the largest 24-bit
// value or -2^31.
// 0 on success; 1 without a reader or when the read fails; 2 when `start` is
// at or beyond the end. The count is clipped to the samples left.
int readAudioChannel(juce::AudioFormatReader* reader, std::int64_t start, int count, std::int32_t* buffer,
                     bool wantFloat);

// readAudioChannel for the first min(channelCount, reader's channels)
// channels, one buffer per channel; absent (null) buffers are skipped.
// Reads of a reader that was told its file (noteReaderFile) may take bytes
// it read ahead (at most 128 KiB, never beyond the audio the file held when
// the reader was opened), where `pathNow`, a stat of the file's path made
// for this read, shows the path still naming that file and the file still
// holding every byte of the read, unwritten since the reader was told it; a
// read goes to the file otherwise, and so fails where the file was cut and
// gives what a file written over in place holds now.
int readAudioChannels(juce::AudioFormatReader* reader, int channelCount, std::int64_t start, int count,
                      std::int32_t* const* channels, bool wantFloat, const file_state* pathNow = nullptr);

// What the 24 bits the service works in do not keep of a file: samples
// whose bits beyond the 24th are not zero (rounded away), and float samples
// beyond full scale (a 24-bit output clips them). Both 0 for a file of 24
// bits or fewer, or one that cannot be read.
struct word_length_losses {
  int bits = 0;
  bool floatingPoint = false;
  std::int64_t rounded = 0;
  std::int64_t clipped = 0;
};
// Reads the file once (only a file of words beyond 24 bits).
word_length_losses wordLengthLosses(const std::string& path);
// The warning that names the losses; empty without any.
std::string wordLengthWarning(const word_length_losses& losses);

// The audio ("data") chunks of a wave file (audioFileKind); the reader reads
// the first. 0 for another file or one that cannot be walked.
int waveAudioChunkCount(const std::string& path);
