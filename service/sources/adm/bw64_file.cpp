/*
 * Reads and writes wave files that carry ADM metadata. For reading, open walks the chunk list
 * once, checks each size against the file length and records the format, the data position and the
 * metadata; seek and read then work from those values. For writing, open lays down a header with
 * zero sizes and a reserved gap, write appends converted samples, and finish adds the metadata
 * chunks and goes back to fill in the sizes. Writer calls must come in that order, since finish
 * derives the sizes from the frames that write has counted.
 */
#include "service/sources/adm/bw64_file.h"

#include "service/sources/adm/adm_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace adm {

namespace {

constexpr std::uint32_t kSize32Unknown = 0xFFFFFFFFu;
// 2 bytes of track, 12 of uid, 14 of track format, 11 of pack format and 1 of padding.
constexpr std::size_t kChnaEntryBytes = 40;
constexpr std::size_t kDs64MinBytes = 28;
constexpr int kMaxChunks = 100000;
constexpr std::uint64_t kReadChunkFrames = 16384;  // bounds the scratch buffer of one read
constexpr std::uint32_t kMaxChannels = 4096;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Reads a fixed-width field that ends at its first NUL or at its full width. A 12-character uid
// such as ATU_00000001 fills its field and has no terminator.
std::string fixedText(const unsigned char* p, std::size_t bytes) {
  std::size_t length = 0;
  while (length < bytes && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::vector<unsigned char>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
void putId(std::vector<unsigned char>& out, const char* id) { out.insert(out.end(), id, id + 4); }
void putFixed(std::vector<unsigned char>& out, const std::string& text, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
}

}  // namespace

const char* bw64ResultText(bw64_result result) {
  switch (result) {
    case bw64_result::ok:
      return "ok";
    case bw64_result::not_opened:
      return "the file cannot be opened";
    case bw64_result::not_riff:
      return "not a RIFF, RF64 or BW64 wave file";
    case bw64_result::bad_chunk:
      return "a chunk runs past the end of the file";
    case bw64_result::bad_format:
      return "no usable format chunk";
    case bw64_result::no_data:
      return "no data chunk";
    case bw64_result::bad_chna:
      return "the chna chunk is malformed or names a missing track";
    case bw64_result::axml_too_large:
      return "the axml chunk is too large";
  }
  return "unknown";
}

bw64_reader::~bw64_reader() { close(); }

// Also serves as the reset before each open. problem_ is left alone, so the reason for a refused
// file survives the close that follows the failure.
void bw64_reader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileSize_ = channels_ = sampleRate_ = bitsPerSample_ = blockAlign_ = 0;
  float_ = false;
  dataOffset_ = frames_ = position_ = 0;
  hasChna_ = hasAxml_ = false;
  chna_.clear();
  axml_.clear();
}

// pread takes its own offset, so the walk and the sample reads share no seek state. Succeeds only
// when every byte arrived; on failure the target may be partly filled.
bool bw64_reader::readAt(std::uint64_t offset, void* target, std::size_t bytes) const {
  auto* out = static_cast<unsigned char*>(target);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd_, out, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

bw64_result bw64_reader::open(const std::string& path, bool readAdm) {
  close();
  problem_.clear();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return bw64_result::not_opened;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return bw64_result::not_opened;
  }
  fileSize_ = static_cast<std::uint64_t>(info.st_size);
  const bw64_result result = walk(readAdm);
  if (result != bw64_result::ok) close();
  return result;
}

// Takes chunks in whatever order they come and judges the set after the loop. A failure can leave
// fields half filled; open then resets them through close.
bw64_result bw64_reader::walk(bool readAdm) {
  unsigned char header[12];
  if (fileSize_ < 12 || !readAt(0, header, 12)) return bw64_result::not_riff;
  const bool riff = isId(header, "RIFF");
  const bool large = isId(header, "RF64") || isId(header, "BW64");
  if ((!riff && !large) || !isId(header + 8, "WAVE")) return bw64_result::not_riff;

  std::optional<std::uint64_t> ds64Data;
  std::map<std::string, std::uint64_t> ds64Table;
  bool haveFormat = false;
  bool haveData = false;
  std::uint64_t dataBytes = 0;
  std::uint64_t offset = 12;
  for (int count = 0; offset + 8 <= fileSize_; ++count) {
    if (count >= kMaxChunks) return bw64_result::bad_chunk;
    unsigned char chunk[8];
    if (!readAt(offset, chunk, 8)) return bw64_result::bad_chunk;
    const std::string id(reinterpret_cast<const char*>(chunk), 4);
    std::uint64_t size = le32(chunk + 4);
    const std::uint64_t body = offset + 8;
    // In a plain RIFF file 0xFFFFFFFF is taken as a literal size. In the large forms the ds64
    // chunk must have come earlier, or there is no size to use and the file is refused.
    if (size == kSize32Unknown && large) {
      if (id == "data" && ds64Data) {
        size = *ds64Data;
      } else if (const auto entry = ds64Table.find(id); entry != ds64Table.end()) {
        size = entry->second;
      } else {
        return bw64_result::bad_chunk;
      }
    }
    // The loop condition guarantees body <= fileSize_, so the subtraction cannot wrap. The check
    // also bounds the buffers sized from the chunk below.
    if (size > fileSize_ - body) return bw64_result::bad_chunk;

    if (id == "ds64") {
      if (!large || size < kDs64MinBytes) return bw64_result::bad_chunk;
      std::vector<unsigned char> table(static_cast<std::size_t>(size));
      if (!readAt(body, table.data(), table.size())) return bw64_result::bad_chunk;
      const std::uint64_t riffSize = le64(table.data());
      ds64Data = le64(table.data() + 8);
      const std::uint32_t entries = le32(table.data() + 24);
      if (riffSize > fileSize_ || *ds64Data > fileSize_) return bw64_result::bad_chunk;
      // Widened to 64 bits before multiplying, as 12 times a large 32-bit count would wrap. With
      // size 52, 24 bytes remain and at most 2 entries pass.
      if (static_cast<std::uint64_t>(entries) * 12 > size - kDs64MinBytes) return bw64_result::bad_chunk;
      for (std::uint32_t e = 0; e < entries; ++e) {
        const unsigned char* p = table.data() + kDs64MinBytes + e * 12;
        const std::uint64_t entrySize = le64(p + 4);
        if (entrySize > fileSize_) return bw64_result::bad_chunk;
        ds64Table[std::string(reinterpret_cast<const char*>(p), 4)] = entrySize;
      }
    } else if (id == "fmt ") {
      if (size < 16) return bw64_result::bad_format;
      unsigned char format[40] = {};
      if (!readAt(body, format, static_cast<std::size_t>(std::min<std::uint64_t>(size, 40))))
        return bw64_result::bad_chunk;
      std::uint16_t tag = le16(format);
      // 0xFFFE is the extensible wave format: the real tag sits in the sub-format GUID at byte 24,
      // so the chunk needs its full 40 bytes.
      if (tag == 0xFFFE) {
        if (size < 40) return bw64_result::bad_format;
        tag = le16(format + 24);  // the sub-format's first two bytes
      }
      channels_ = le16(format + 2);
      sampleRate_ = le32(format + 4);
      blockAlign_ = le16(format + 12);
      bitsPerSample_ = le16(format + 14);
      float_ = tag == 3;
      const bool pcm = tag == 1 && (bitsPerSample_ == 16 || bitsPerSample_ == 24 || bitsPerSample_ == 32);
      const bool ieee = float_ && bitsPerSample_ == 32;
      // The block size must equal channels times sample bytes, 6 * 3 = 18 for six 24-bit channels.
      // read steps through frames with it, and being non-zero it can divide the data size below.
      if ((!pcm && !ieee) || channels_ == 0 || channels_ > kMaxChannels || sampleRate_ == 0 || sampleRate_ > 1536000 ||
          blockAlign_ != channels_ * (bitsPerSample_ / 8))
        return bw64_result::bad_format;
      haveFormat = true;
    } else if (id == "data") {
      dataOffset_ = body;
      dataBytes = size;
      haveData = true;
    } else if (id == "chna" && !readAdm) {
      hasChna_ = true;
    } else if (id == "axml" && !readAdm) {
      hasAxml_ = true;
    } else if (id == "chna") {
      if (size < 4) return bw64_result::bad_chna;
      std::vector<unsigned char> table(static_cast<std::size_t>(size));
      if (!readAt(body, table.data(), table.size())) return bw64_result::bad_chunk;
      const std::uint16_t uids = le16(table.data() + 2);
      if (4 + static_cast<std::uint64_t>(uids) * kChnaEntryBytes > size) {
        problem_ = "its chna chunk counts " + std::to_string(uids) + " entries but holds " +
                   std::to_string((size - 4) / kChnaEntryBytes);
        return bw64_result::bad_chna;
      }
      chna_.clear();
      for (std::uint16_t u = 0; u < uids; ++u) {
        const unsigned char* p = table.data() + 4 + u * kChnaEntryBytes;
        chna_entry entry;
        entry.trackIndex = le16(p);
        entry.uid = fixedText(p + 2, 12);
        entry.trackFormatRef = fixedText(p + 14, 14);
        entry.packFormatRef = fixedText(p + 28, 11);
        // Unused slots of a chna written with room to spare carry track 0.
        if (entry.trackIndex == 0 && entry.uid.empty()) continue;
        // An entry with track 0 but a uid is kept, so that the check after the loop refuses it
        // with a message.
        chna_.push_back(std::move(entry));
      }
      hasChna_ = true;
    } else if (id == "axml") {
      if (size > kMaxAxmlBytes) return bw64_result::axml_too_large;
      axml_.resize(static_cast<std::size_t>(size));
      if (size > 0 && !readAt(body, axml_.data(), axml_.size())) return bw64_result::bad_chunk;
      hasAxml_ = true;
    }
    // Chunks start on even offsets: a size of 5 is followed by one pad byte and advances by 6. If
    // the last pad byte is absent, offset passes the end and the loop stops.
    offset = body + size + (size & 1);
  }
  if (!haveFormat) return bw64_result::bad_format;
  if (!haveData) return bw64_result::no_data;
  // Checked only now because chna may precede fmt, and channels_ is unknown until fmt has been
  // read.
  for (std::size_t e = 0; e < chna_.size(); ++e) {
    const std::uint16_t track = chna_[e].trackIndex;
    if (track >= 1 && track <= channels_) continue;
    problem_ = "its chna entry " + std::to_string(e + 1) + " names track " + std::to_string(track) +
               (track == 0 ? " (tracks count from 1)" : " of a " + std::to_string(channels_) + "-channel file");
    return bw64_result::bad_chna;
  }
  // Rounds down, so a partial frame at the end is dropped: 10 data bytes with 4-byte frames give 2
  // frames.
  frames_ = dataBytes / blockAlign_;
  raw_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frames_, 2048)) * blockAlign_);
  return bw64_result::ok;
}

// Keeping position_ at or below frames_ is what lets read subtract the two without wrapping.
void bw64_reader::seek(std::uint64_t frame) { position_ = std::min(frame, frames_); }

// Works in passes of at most kReadChunkFrames; position_ advances only after a pass has succeeded.
// A failed read ends the loop, so the result can be lower than requested and counts complete
// passes only.
std::uint64_t bw64_reader::read(float* out, std::uint64_t frames, std::uint32_t firstChannel, std::uint32_t count) {
  if (fd_ < 0 || count == 0) return 0;
  frames = std::min(frames, frames_ - position_);
  std::uint64_t done = 0;
  while (done < frames) {
    const std::uint64_t step = std::min(frames - done, kReadChunkFrames);
    const std::uint64_t offset = dataOffset_ + position_ * blockAlign_;
    float* target = out + done * count;
    if (float_ && firstChannel == 0 && count == channels_) {
      // The file's own layout: read straight into the caller's buffer.
      if (!readAt(offset, target, static_cast<std::size_t>(step * blockAlign_))) break;
    } else {
      raw_.resize(static_cast<std::size_t>(step * blockAlign_));
      if (!readAt(offset, raw_.data(), raw_.size())) break;
      const std::uint32_t bytes = bitsPerSample_ / 8;
      // Channels of the range that the file has; the rest read as silence.
      const std::uint32_t present =
          firstChannel >= channels_ ? 0 : std::min<std::uint32_t>(count, channels_ - firstChannel);
      // With first channel 4 and count 4 in a 6-channel file, present is 2: channels 4 and 5 are
      // converted and the last two outputs of each frame are zeroed.
      const unsigned char* base = raw_.data() + (present > 0 ? static_cast<std::size_t>(firstChannel) * bytes : 0);
      // One loop per sample format, so that the inner loop carries no branch.
      const auto convert = [&](auto sample) {
        for (std::uint64_t f = 0; f < step; ++f) {
          const unsigned char* p = base + f * blockAlign_;
          float* dst = target + f * count;
          for (std::uint32_t c = 0; c < present; ++c, p += bytes) dst[c] = sample(p);
          for (std::uint32_t c = present; c < count; ++c) dst[c] = 0.0f;
        }
      };
      if (float_) {
        convert([](const unsigned char* p) {
          float v;
          std::memcpy(&v, p, 4);
          return v;
        });
      } else if (bytes == 2) {
        convert([](const unsigned char* p) {
          // The detour through int16_t restores the sign: 0x8000 becomes -32768 and so -1.0, while
          // 0x7FFF gives just under 1.0.
          return static_cast<float>(static_cast<std::int16_t>(le16(p))) * (1.0f / 32768.0f);
        });
      } else if (bytes == 3) {
        convert([](const unsigned char* p) {
          // The three bytes go into the top of a 32-bit word so that shifting back by 8 extends
          // the sign: FF FF FF becomes 0xFFFFFF00, or -256, and then -1.
          const auto s = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                   (static_cast<std::uint32_t>(p[1]) << 16) |
                                                   (static_cast<std::uint32_t>(p[2]) << 24)) >>
                         8;
          return static_cast<float>(s) * (1.0f / 8388608.0f);
        });
      } else {
        convert([](const unsigned char* p) {
          return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) * (1.0 / 2147483648.0));
        });
      }
    }
    position_ += step;
    done += step;
  }
  return done;
}

// A file with both chunks but an unusable format or no data chunk also gives false, since open
// must succeed first.
bool bw64_reader::hasAdmChunks(const std::string& path) {
  bw64_reader reader;
  return reader.open(path, false) == bw64_result::ok && reader.hasChna() && reader.hasAxml();
}

// ---------------------------------------------------------------------------

namespace {
constexpr long kJunkOffset = 12;     // reserved for ds64 while the file is small
constexpr long kJunkBytes = 8 + 28;  // header and a ds64 without table
constexpr long kFormatOffset = kJunkOffset + kJunkBytes;
constexpr long kDataHeaderOffset = kFormatOffset + 8 + 16;
// Works out to 12 + 36 + 24 + 8 = 80 bytes. The offsets must match the header that open builds,
// since finish seeks by them.
constexpr std::uint64_t kDataOffset = kDataHeaderOffset + 8;
}  // namespace

// Closes the handle without patching the header, so the sizes stay at the zeros written by open
// unless finish ran.
bw64_writer::~bw64_writer() {
  if (file_ != nullptr) std::fclose(file_);
}

bool bw64_writer::open(const std::string& path, std::uint32_t channels, std::uint32_t sampleRate,
                       std::uint32_t bitsPerSample, bool isFloat) {
  if (file_ != nullptr) return false;
  const bool pcm = !isFloat && (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
  if ((!pcm && !(isFloat && bitsPerSample == 32)) || channels == 0 || channels > kMaxChannels || sampleRate == 0)
    return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  channels_ = channels;
  sampleRate_ = sampleRate;
  bitsPerSample_ = bitsPerSample;
  float_ = isFloat;
  frames_ = 0;
  failed_ = false;
  std::vector<unsigned char> header;
  putId(header, "RIFF");
  put32(header, 0);
  putId(header, "WAVE");
  // Readers skip a JUNK chunk. Its 8 + 28 bytes are exactly what a ds64 chunk without table
  // entries needs, so finish can turn it into one without moving any sample.
  putId(header, "JUNK");
  put32(header, 28);
  header.resize(header.size() + 28, 0);
  putId(header, "fmt ");
  put32(header, 16);
  put16(header, isFloat ? 3 : 1);
  put16(header, channels);
  put32(header, sampleRate);
  const std::uint32_t blockAlign = channels * (bitsPerSample / 8);
  put32(header, sampleRate * blockAlign);
  put16(header, blockAlign);
  put16(header, bitsPerSample);
  putId(header, "data");
  put32(header, 0);
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  return !failed_;
}

// A failed write sets failed_, which makes later writes and finish report failure. frames_ counts
// only batches written whole.
bool bw64_writer::write(const float* interleaved, std::uint64_t frames) {
  if (file_ == nullptr || failed_) return false;
  const std::uint32_t bytes = bitsPerSample_ / 8;
  const std::uint64_t samples = frames * channels_;
  raw_.resize(static_cast<std::size_t>(samples * bytes));
  unsigned char* p = raw_.data();
  for (std::uint64_t i = 0; i < samples; ++i, p += bytes) {
    float v = interleaved[i];
    if (float_) {
      std::memcpy(p, &v, 4);
      continue;
    }
    // Only NaN differs from itself. clamp would pass it through, and converting it to an integer
    // is undefined.
    if (!(v == v)) v = 0.0f;
    v = std::clamp(v, -1.0f, 1.0f);
    const double scale = bytes == 2 ? 32768.0 : bytes == 3 ? 8388608.0 : 2147483648.0;
    // The positive end is one step short: in 16 bits 1.0 scales to 32768 and is held at 32767,
    // while -1.0 gives -32768 exactly.
    const double scaled = std::clamp(std::round(static_cast<double>(v) * scale), -scale, scale - 1.0);
    const auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
    for (std::uint32_t b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(s >> (8 * b));
  }
  if (std::fwrite(raw_.data(), 1, raw_.size(), file_) != raw_.size()) failed_ = true;
  if (!failed_) frames_ += frames;
  return !failed_;
}

// Gathers all that follows the samples in one buffer, writes it, then seeks back to patch the
// header. Once a step fails, ok skips the remaining writes.
bool bw64_writer::finish(const std::vector<chna_entry>& chna, const std::string& axml) {
  if (file_ == nullptr) return false;
  const std::uint64_t dataBytes = frames_ * channels_ * (bitsPerSample_ / 8);
  std::vector<unsigned char> tail;
  // The pad byte is left out of the data size but counts in the RIFF size through tail.size().
  // Three mono 24-bit frames make 9 bytes and need it.
  if (dataBytes & 1) tail.push_back(0);
  if (!chna.empty()) {
    std::map<std::uint16_t, bool> tracks;
    // The map serves as a set, to count distinct tracks: entries on tracks 1, 1 and 2 give 2
    // tracks and 3 uids.
    for (const chna_entry& entry : chna) tracks[entry.trackIndex] = true;
    putId(tail, "chna");
    put32(tail, static_cast<std::uint32_t>(4 + chna.size() * kChnaEntryBytes));
    put16(tail, static_cast<std::uint32_t>(tracks.size()));
    put16(tail, static_cast<std::uint32_t>(chna.size()));
    for (const chna_entry& entry : chna) {
      put16(tail, entry.trackIndex);
      putFixed(tail, entry.uid, 12);
      putFixed(tail, entry.trackFormatRef, 14);
      putFixed(tail, entry.packFormatRef, 11);
      tail.push_back(0);
    }
  }
  if (!axml.empty()) {
    putId(tail, "axml");
    put32(tail, static_cast<std::uint32_t>(axml.size()));
    tail.insert(tail.end(), axml.begin(), axml.end());
    if (axml.size() & 1) tail.push_back(0);
  }
  // An empty tail (even data, no chunks) has no buffer to hand to fwrite.
  bool ok = !failed_ && (tail.empty() || std::fwrite(tail.data(), 1, tail.size(), file_) == tail.size());
  // The RIFF size leaves out the first 8 bytes, the id and the size itself: 4 data bytes and no
  // tail give 80 + 4 - 8 = 76.
  const std::uint64_t riffSize = kDataOffset + dataBytes + tail.size() - 8;
  std::vector<unsigned char> patch;
  if (riffSize <= 0xFFFFFFFFull && dataBytes <= 0xFFFFFFFFull) {
    put32(patch, static_cast<std::uint32_t>(riffSize));
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(patch.data(), 1, 4, file_) == 4;
    patch.clear();
    put32(patch, static_cast<std::uint32_t>(dataBytes));
    ok = ok && std::fseek(file_, kDataHeaderOffset + 4, SEEK_SET) == 0 && std::fwrite(patch.data(), 1, 4, file_) == 4;
  } else {
    // Too large for RIFF: the reserved chunk becomes the ds64 size table.
    putId(patch, "BW64");
    // This value, here and in the data header, sends readers to ds64 for the real size.
    put32(patch, kSize32Unknown);
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(patch.data(), 1, 8, file_) == 8;
    patch.clear();
    putId(patch, "ds64");
    put32(patch, 28);
    put64(patch, riffSize);
    put64(patch, dataBytes);
    put64(patch, frames_);
    put32(patch, 0);
    ok = ok && std::fseek(file_, kJunkOffset, SEEK_SET) == 0 &&
         std::fwrite(patch.data(), 1, patch.size(), file_) == patch.size();
    patch.clear();
    put32(patch, kSize32Unknown);
    ok = ok && std::fseek(file_, kDataHeaderOffset + 4, SEEK_SET) == 0 && std::fwrite(patch.data(), 1, 4, file_) == 4;
  }
  // fclose stands first so that it runs even when ok is already false; it also flushes buffered
  // data, so its failure counts. Clearing file_ keeps a second finish or the destructor from using
  // the closed handle.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace adm
