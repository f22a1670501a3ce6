/*
 * Writes a stream as an init segment, numbered media segments and an optional playlist. initialize
 * creates the playlist header and the init segment; write gathers blocks in media_ and their sizes
 * and durations in track_ until the next one would pass the duration limit. flush_fragment then
 * lays out and writes one segment, lists it, reports it and empties the gathered state. finalize
 * flushes the rest and ends the playlist. The box tree's layout and write passes must see the same
 * unchanged track state, as the second relies on sizes chosen by the first.
 */
#include "comp/zu/mp4/writer/fragmented.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/box_tree.h"
#include "comp/zu/mp4/writer/movie_box.h"
#include "comp/zu/mp4/writer/output_file.h"
#include "comp/zu/mp4/writer/paths.h"
#include "comp/zu/user/record_copy.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::writer {
namespace {

constexpr uint32_t kSampleFlags = 0x02000000;  // depends on no other sample

// Whether every sample of the fragment has the same duration (false when
// there is none).
bool equal_durations(const TrackState& track) {
  // An empty fragment must give false, since writing the shared duration reads the first sample.
  if (track.samples.empty()) return false;
  for (const Sample& s : track.samples)
    if (s.duration != track.samples.front().duration) return false;
  return true;
}

// A stem becomes part of every file name and of the playlist's lines: no
// double quote and no control character.
bool safe_stem(const std::string& stem) {
  for (unsigned char c : stem)
    if (c < 0x20 || c == 0x7F || c == '"') return false;
  return true;
}

// Counter 7 with stem "a" gives a_000000007.m4s. The padding keeps names in order up to nine
// digits; longer counters still fit the buffer. The same name goes into the playlist.
std::string segment_name(const std::string& stem, uint64_t counter) {
  char digits[32];
  std::snprintf(digits, sizeof(digits), "%09llu", static_cast<unsigned long long>(counter));
  return stem + "_" + digits + ".m4s";
}

}  // namespace

// Four fields of 4 bytes. flush_fragment lays out this payload as 16 bytes, so another brand here
// needs a larger number there.
bool write_segment_type(ByteSpan& span) {
  return write_fourcc(span, fourcc("msdh")) && put32(span, 0) && write_fourcc(span, fourcc("msdh")) &&
         write_fourcc(span, fourcc("msix"));
}

std::string playlist_duration(float milliseconds) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.6f", static_cast<double>(milliseconds / 1000.0f));
  return text;
}

uint64_t FragmentBoxTree::layout(Layout& l, const TrackState& track) {
  // Times above 32 bits need version 1 of sidx and tfdt, with 8-byte time fields.
  const bool wide_time = track.fragment_decode_time > kMaxBox32;
  const bool equal = equal_durations(track);
  const uint64_t n = track.samples.size();
  sidx.version = tfdt.version = wide_time ? 1 : 0;
  // Bit 0x8 announces one default duration in tfhd, and bit 0x100 of trun a duration per sample.
  // Just one of the two is set, and the sizes below and the write pass follow the same choice.
  tfhd.flags = equal ? 0x020028 : 0x020020;
  trun.flags = equal ? 0x000201 : 0x000301;
  // Two 4-byte fields, two times of 4 bytes, two 2-byte fields and three 4-byte words make 32.
  // Version 1 widens both times to 8 bytes, which gives 40.
  uint64_t before = lay_out_box(l, sidx, fourcc("sidx"), true, [&] { return uint64_t{wide_time ? 40u : 32u}; });
  before += lay_out_box(l, moof, fourcc("moof"), false, [&] {
    uint64_t p = lay_out_box(l, mfhd, fourcc("mfhd"), true, [] { return uint64_t{4}; });
    p += lay_out_box(l, traf, fourcc("traf"), false, [&] {
      uint64_t t = lay_out_box(l, tfhd, fourcc("tfhd"), true, [&] { return uint64_t{equal ? 12u : 8u}; });
      t += lay_out_box(l, tfdt, fourcc("tfdt"), true, [&] { return uint64_t{wide_time ? 8u : 4u}; });
      // The sample count and data offset take 8 bytes, then each sample 4 for its size and, if
      // durations differ, 4 more. 100 samples need 408 or 808 bytes.
      t += lay_out_box(l, trun, fourcc("trun"), true, [&] { return 8 + (equal ? 4 : 8) * n; });
      return t;
    });
    return p;
  });
  const uint64_t start = l.cursor;
  lay_out_box(l, mdat, fourcc("mdat"), false, [&] { return track.fragment_bytes; });
  l.cursor = start + mdat.size;
  // The media bytes count in mdat's size but not in this result, because the buffer ends after the
  // mdat header and the media is written from its own buffer.
  return before + header_size(mdat.size, false);
}

bool FragmentBoxTree::write(ByteSpan& s, const Layout& l, const TrackState& track) const {
  const std::optional<uint64_t> moof_at = l.offset(fourcc("moof"));
  const std::optional<uint64_t> mdat_at = l.offset(fourcc("mdat"));
  // Both offsets come from the layout pass, so it must have run on this Layout. The order test
  // keeps the unsigned subtraction below from wrapping.
  if (!moof_at || !mdat_at || *moof_at >= *mdat_at) return false;
  const bool equal = equal_durations(track);
  // Limited to 31 bits because the top bit of this sidx field is the reference type, 0 for media.
  const uint64_t referenced = (moof.size + mdat.size) & 0x7FFFFFFFu;
  const bool ok_sidx = write_box(s, sidx, fourcc("sidx"), true, [&] {
    const bool v1 = sidx.version == 1;
    // One reference covers the whole moof and mdat. Its first offset is 0 because moof directly
    // follows sidx, and the top bit of the last word says that the segment starts with a stream
    // access point.
    return put32(s, 1) && put32(s, track.timescale()) &&
           (v1 ? put64(s, track.fragment_decode_time) && put64(s, 0)
               : put32(s, track.fragment_decode_time) && put32(s, 0)) &&
           put16(s, 0) && put16(s, 1) && put32(s, referenced) && put32(s, track.fragment_duration & 0xFFFFFFFFu) &&
           put32(s, 0x80000000u);
  });
  if (!ok_sidx) return false;
  // Counted from the start of moof to the first media byte. One sample with a narrow time gives a
  // moof of 96 bytes, and with an 8-byte mdat header the offset is 104.
  const uint64_t data_offset = *mdat_at + header_size(mdat.size, false) - *moof_at;
  const bool ok_moof = write_box(s, moof, fourcc("moof"), false, [&] {
    // The sequence number is one above the counter in the file name: the segment ending in
    // _000000004.m4s carries 5.
    return write_box(s, mfhd, fourcc("mfhd"), true,
                     [&] { return put32(s, ((track.fragment_counter & 0xFFFFFFFFu) + 1) & 0xFFFFFFFFu); }) &&
           write_box(s, traf, fourcc("traf"), false, [&] {
             return write_box(s, tfhd, fourcc("tfhd"), true,
                              [&] {
                                return put32(s, 1) &&
                                       (!equal || put32(s, track.samples.front().duration & 0xFFFFFFFFu)) &&
                                       put32(s, kSampleFlags);
                              }) &&
                    write_box(s, tfdt, fourcc("tfdt"), true,
                              [&] {
                                // The 32-bit form loses nothing, since layout picks version 0 only
                                // for times that fit.
                                return tfdt.version == 1 ? put64(s, track.fragment_decode_time)
                                                         : put32(s, track.fragment_decode_time);
                              }) &&
                    write_box(s, trun, fourcc("trun"), true, [&] {
                      if (!put32(s, track.samples.size()) || !put32(s, data_offset & 0xFFFFFFFFu)) return false;
                      // The duration comes before the size, the order that trun prescribes for its
                      // per-sample fields.
                      for (const Sample& sample : track.samples) {
                        if (!equal && !put32(s, sample.duration & 0xFFFFFFFFu)) return false;
                        if (!put32(s, sample.size & 0xFFFFFFFFu)) return false;
                      }
                      return true;
                    });
           });
  });
  return ok_moof && write_box_header(s, mdat.size, fourcc("mdat"));
}

// Completes an output that was never finalized. A finalize that failed leaves finalized_ unset and
// is tried again here, with its result dropped. This can call the file callback, so its user data
// must still be alive at that point.
Fragmented::~Fragmented() {
  if (initialized_ && !finalized_) (void)finalize();
}

std::filesystem::path Fragmented::file_path(const std::string& suffix) const {
  return directory_ / utf8_path(stem_ + suffix);
}

vimo_ReturnCode_t Fragmented::initialize(const Config& config) {
  // Directory and stem.
  std::string directory = "./";
  // Kept when the path is empty or names a directory, which gives files such as
  // generated_init.mp4.
  stem_ = "generated";
  const std::string& path = config.output_path_utf8;
  if (!path.empty()) {
    const std::string last = file_name_part(path);
    if (is_directory(path) || last.empty() || last == "." || last == "..") {
      directory = path;
    } else {
      directory = directory_part(path);
      stem_ = last;
      // One trailing dot is removed: "show." becomes "show".
      if (stem_.back() == '.') stem_.pop_back();
      if (stem_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "the output path has no file name stem");
    }
  }
  if (!safe_stem(stem_)) return VIMO_ZU_V1_MP4_RC_CANNOT_OPEN_OUTPUT_FILE;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  VIMO_RETURN_IF_ERROR(prepare_directory(directory));
  directory_ = utf8_path(directory.empty() ? "." : directory);

  if (!config.max_fragment_duration) return VIMO_ZU_V1_MP4_RC_MAXIMUM_FRAGMENT_DURATION_MISSING;
  max_fragment_ms_ = static_cast<float>(*config.max_fragment_duration);
  // Reset before the fields below are filled in; moving it down would wipe them.
  track_ = {};
  track_.output_mode = static_cast<int32_t>(config.output_mode);
  if (config.output_mode != kFragmented) return VIMO_FAIL(VIMO_RC_ERROR, "not a fragmented output");
  track_.tool_text = config_tool_text(config);
  if (!track_.set_custom_versions(config.custom_versions))
    return VIMO_FAIL(VIMO_RC_ERROR, "a custom version could not be kept");
  if (!config.synchro) return VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING;
  VIMO_RETURN_IF_ERROR(config.check_rates());
  synchro_ = {};
  if (!vpm::v1::copy_stream_description(*config.synchro, synchro_, memory_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description could not be copied");
  track_.vzud_box = synchro_.vzud_box;
  if (!vzud_payload_fits(track_.vzud_box))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description does not fit a vzud box");  // before any file is written
  sample_rate_ = track_.vzud_box.current_stream_info.sample_rate;
  // write divides by this rate, and check_rates lets 0 through.
  if (sample_rate_ == 0) return VIMO_RC_INVALID_SAMPLE_RATE;
  no_playlist_ = config.no_playlist;
  if (!config.creation_time) return VIMO_FAIL(VIMO_RC_ERROR, "no creation time");
  track_.set_creation_time(*config.creation_time);
  track_.rate_multiplier = config.rate_multiplier();
  if (!no_playlist_) VIMO_RETURN_IF_ERROR(write_playlist_header());
  VIMO_RETURN_IF_ERROR(write_init_segment());
  // Set only after the first files are written, so the destructor does not finalize an output
  // whose start failed.
  initialized_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Fragmented::write_playlist_header() {
  const std::filesystem::path path = file_path(".m3u8");
  // Whole seconds, rounded up in single precision; written as an integer so
  // that even a very long limit stays a valid tag (never "4.29497e+06").
  const uint64_t target = static_cast<uint64_t>(std::ceil(max_fragment_ms_ / 1000.0f));
  std::ostringstream text;
  // A limit of 2500 ms gives a target of 3. It holds for each segment because write flushes before
  // the gathered time would pass the limit.
  text << "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" << target
       << "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MAP:URI=\"" << stem_ << "_init.mp4\"\n";
  const std::string header = text.str();
  if (!write_whole_file(path, header.data(), header.size()))
    return VIMO_FAIL(VIMO_RC_ERROR, "the playlist could not be written");
  // Kept only after a successful write; finalize and the callback setter take an empty path to
  // mean that there is no playlist yet.
  playlist_path_ = path;
  return VIMO_RC_OK;
}

// Runs in initialize and, after a change of the stream info, once more in finalize to replace the
// file.
vimo_ReturnCode_t Fragmented::write_init_segment() {
  Layout layout;
  FileBoxTree tree;
  // The media goes into the segment files, so this tree has no mdat of its own.
  tree.mdat.present = false;
  const uint64_t size = tree.layout(layout, track_);
  header_.assign(size, 0);
  ByteSpan span(header_.data(), header_.size());
  // Bytes left over mean that the two passes disagree about a size, and the file is then not
  // written.
  if (!tree.write(span, layout, track_) || span.size() != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "the init segment's boxes do not fill their size");
  const std::filesystem::path path = file_path("_init.mp4");
  if (!write_whole_file(path, header_.data(), header_.size()))
    return VIMO_FAIL(VIMO_RC_ERROR, "the init segment could not be written");
  init_segment_path_ = path;
  return VIMO_RC_OK;
}

bool Fragmented::append_to_playlist(const std::string& text) {
  OutputFile playlist;
  if (!playlist.open(playlist_path_, "ab")) return false;
  const bool written = playlist.write(text.data(), text.size());
  // close comes first in the condition so that it runs even after a failed write. Its own result
  // counts too, as buffered bytes may reach the file only then.
  return playlist.close() && written;
}

vimo_ReturnCode_t Fragmented::write(uint64_t sample_count, ConstByteSpan bytes) {
  const float d = static_cast<float>(sample_count) * 1000.0f / static_cast<float>(sample_rate_);
  // The block must be strictly shorter than the limit, so one of exactly 2000 ms is refused at a
  // limit of 2000.
  if (!(max_fragment_ms_ > d)) return VIMO_FAIL(VIMO_RC_ERROR, "a block longer than a fragment");
  // Flushing comes before the block is added; if it fails, nothing of the new block has been kept.
  if (fragment_ms_ + d > max_fragment_ms_) VIMO_RETURN_IF_ERROR(flush_fragment());
  fragment_ms_ += d;
  media_.insert(media_.end(), bytes.begin, bytes.begin + bytes.size());
  // The boxes count in scaled samples, so 1024 samples at a multiplier of 2 last 2048, while the
  // limit and the playlist use the unscaled milliseconds.
  const uint64_t duration = sample_count * track_.rate_multiplier;
  track_.samples.push_back({duration, bytes.size()});
  track_.fragment_duration += duration;
  // Must stay equal to the size of media_, because mdat's size comes from this sum and the bytes
  // from that buffer.
  track_.fragment_bytes += bytes.size();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Fragmented::flush_fragment() {
  Layout layout;
  BoxSlot styp_slot;
  // Laid out first so that the offsets of the following boxes start behind it, as they do in the
  // file.
  const uint64_t styp = lay_out_box(layout, styp_slot, fourcc("styp"), false, [] { return uint64_t{16}; });
  FragmentBoxTree tree;
  const uint64_t size = styp + tree.layout(layout, track_);
  header_.assign(size, 0);
  ByteSpan span(header_.data(), header_.size());
  const bool laid = write_box_header(span, styp, fourcc("styp")) && write_segment_type(span) &&
                    tree.write(span, layout, track_) && span.size() == 0;
  if (!laid) return VIMO_FAIL(VIMO_RC_ERROR, "a fragment's boxes do not fill their size");
  const std::string name = segment_name(stem_, track_.fragment_counter);
  const std::filesystem::path path = directory_ / utf8_path(name);
  if (!write_whole_file(path, header_.data(), header_.size(), media_.data(), media_.size()))
    return VIMO_FAIL(VIMO_RC_ERROR, "a fragment could not be written");
  // Listed only once the segment file is written, so the playlist does not name a segment whose
  // write failed.
  if (!no_playlist_ && !append_to_playlist("#EXTINF:" + playlist_duration(fragment_ms_) + ",\n" + name + "\n"))
    return VIMO_FAIL(VIMO_RC_ERROR, "the playlist could not be appended to");
  if (function_ != nullptr) {
    last_media_segment_path_ = path;
    // Holds the characters that the callback receives; the pointer is good only during the call.
    const std::string text = path_utf8(path);
    function_(user_data_, {kMediaSegment, text.c_str(), fragment_ms_ / 1000.0f, track_.fragment_counter});
  }
  // The next segment starts where this one ends: 93 blocks of 1024 samples at a multiplier of 1
  // move the time on by 95232. The reset comes after the error returns, so a failed flush keeps
  // the gathered samples.
  track_.fragment_decode_time += track_.fragment_duration;
  track_.fragment_counter += 1;
  track_.samples.clear();
  track_.fragment_duration = 0;
  track_.fragment_bytes = 0;
  media_.clear();
  fragment_ms_ = 0.0f;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Fragmented::finalize() {
  if (finalized_) return VIMO_FAIL(VIMO_RC_ERROR, "the fragmented output was finalized already");
  // With nothing gathered no empty segment is written.
  if (fragment_ms_ > 0.0f) VIMO_RETURN_IF_ERROR(flush_fragment());
  if (!no_playlist_) {
    if (playlist_path_.empty() || !append_to_playlist("#EXT-X-ENDLIST\n"))
      return VIMO_FAIL(VIMO_RC_ERROR, "the playlist's end could not be written");
    if (function_ != nullptr) {
      const std::string text = path_utf8(playlist_path_);
      function_(user_data_, {kPlaylistComplete, text.c_str(), 0.0f, 0});
    }
  }
  // Comes last, so the replaced init segment carries the stream info as it stands after the final
  // block.
  if (rewrite_init_segment_) VIMO_RETURN_IF_ERROR(write_init_segment());
  finalized_ = true;
  return VIMO_RC_OK;
}

// Call it after initialize. The playlist header and init segment exist by then, so they are
// reported at once, in that order; later files are reported as they are written. A null function
// turns reporting off.
vimo_ReturnCode_t Fragmented::set_file_written_callback(void* user_data, FileWrittenFunction function) {
  function_ = function;
  user_data_ = user_data;
  if (!no_playlist_) {
    if (playlist_path_.empty()) {
      std::fprintf(stderr, "Error: Call initialize first\n");
      return VIMO_FAIL(VIMO_RC_ERROR, "no playlist before initialize");
    }
    if (function_ != nullptr) function_(user_data_, {kPlaylistHeader, path_utf8(playlist_path_).c_str(), 0.0f, 0});
  }
  if (init_segment_path_.empty()) {
    std::fprintf(stderr, "Error: Call initialize first\n");
    return VIMO_FAIL(VIMO_RC_ERROR, "no init segment before initialize");
  }
  if (function_ != nullptr) function_(user_data_, {kInitSegment, path_utf8(init_segment_path_).c_str(), 0.0f, 0});
  return VIMO_RC_OK;
}

// Only the two stream infos are replaced, and the init segment on disk keeps the old ones until
// finalize rewrites it.
vimo_ReturnCode_t Fragmented::update_stream_info(const synchro::Metadata& metadata) {
  track_.vzud_box.maximum_stream_info = metadata.vzud_box.maximum_stream_info;
  track_.vzud_box.current_stream_info = metadata.vzud_box.current_stream_info;
  rewrite_init_segment_ = true;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::writer
