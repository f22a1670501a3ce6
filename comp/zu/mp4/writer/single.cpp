/*
 * Turns a stream of encoded blocks into one MP4 file in three different file layouts. Single owns
 * the public call order of initialize, write and finalize, keeps the track's samples, chunks,
 * duration and bit rates in track_, and hands the file work to the hooks initialize_, write_ and
 * finalize_. Default holds the blocks until the end, while the streaming writers put them in the
 * file at once and later go back to fix the boxes in front of them. Boxes are first laid out to
 * learn sizes and offsets and then written from the same Layout, so the track state must not
 * change between the two steps.
 */
#include "comp/zu/mp4/writer/single.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "comp/base/zu/block_size.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "comp/zu/mp4/writer/movie_box.h"
#include "comp/zu/mp4/writer/paths.h"
#include "comp/zu/user/record_copy.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::writer {

// For 1000 bytes in 1024 samples at 48000 this gives 46.875 * 1000 * 8 = 375000. The saturation
// lets callers narrow the result to the 32-bit bit rate fields without wrapping.
uint64_t bit_rate(uint64_t bytes, uint64_t samples, uint64_t sample_rate) {
  if (samples == 0) return 0;
  const double rate =
      std::ceil(static_cast<double>(sample_rate) / static_cast<double>(samples) * static_cast<double>(bytes) * 8.0);
  return rate >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<uint64_t>(rate);
}

std::string normalize_single_path(const std::string& utf8) {
  std::string path = utf8;
  std::string name = file_name_part(path);
  if (name.empty() || name == "." || name == ".." || is_directory(path)) {
    // An empty path gets no separator, so the result is the relative "output.mp4" and not a file
    // in the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += "output.mp4";
    return path;
  }
  // The extension runs from the last '.' to a ':' or the end; a name whose
  // only '.' is its first character has none.
  const std::size_t name_start = path.size() - name.size();
  // Without a ':' the stem is the whole name. With one, the extension goes in front of it: "a:b"
  // becomes "a.mp4:b".
  const std::size_t colon = name.find(':');
  const std::string stem_part = name.substr(0, colon);
  const std::size_t dot = stem_part.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  if (!has_extension) {
    path.insert(name_start + stem_part.size(), ".mp4");
  } else if (stem_part.size() - dot < 2) {
    // A lone trailing dot is replaced and not doubled: in "out." the dot is at 3 of 4 characters,
    // 4 - 3 < 2, and the result is "out.mp4".
    path.replace(name_start + dot, stem_part.size() - dot, ".mp4");
  }
  return path;
}

// ---- Single -----------------------------------------------------------------

vimo_ReturnCode_t Single::initialize(const Config& config) {
  if (initialized_) return VIMO_FAIL(VIMO_RC_ERROR, "the MP4 writer was initialized already");
  output_path_ = normalize_single_path(config.output_path_utf8);
  VIMO_RETURN_IF_ERROR(prepare_directory(directory_part(output_path_)));
  path_ = utf8_path(output_path_);
  if (!config.synchro) return VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING;
  VIMO_RETURN_IF_ERROR(config.check_rates());
  synchro_ = {};
  if (!vpm::v1::copy_stream_description(*config.synchro, synchro_, memory_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description could not be copied");
  track_ = {};
  // The assignment copies the pointers inside the block and not the arrays behind them, so
  // synchro_ has to stay unchanged as long as track_ is in use.
  track_.vzud_box = synchro_.vzud_box;
  // A configuration the "vzud" box cannot carry is refused now, not after the
  // whole stream has been written.
  if (!vzud_payload_fits(track_.vzud_box))
    return VIMO_FAIL(VIMO_RC_ERROR, "the stream description does not fit a vzud box");
  // Kept apart from track_ because update_stream_info may replace the stream info in the middle of
  // the stream. The bit rates go on being computed with the rate seen here.
  bit_rate_sample_rate_ = track_.vzud_box.current_stream_info.sample_rate;
  if (bit_rate_sample_rate_ == 0) return VIMO_RC_INVALID_SAMPLE_RATE;
  track_.rate_multiplier = config.rate_multiplier();
  track_.tool_text = config_tool_text(config);
  if (!track_.set_custom_versions(config.custom_versions))
    return VIMO_FAIL(VIMO_RC_ERROR, "a custom version could not be kept");
  if (!config.creation_time) return VIMO_FAIL(VIMO_RC_ERROR, "no creation time");
  track_.set_creation_time(*config.creation_time);
  max_chunk_size_ = kDefaultMaxChunkSize;
  if (config.max_chunk_size) {
    if (*config.max_chunk_size < 1000000) {
      std::fprintf(stderr, "Error: max_chunk_size must be at least 1MB\n");
      return VIMO_FAIL(VIMO_RC_ERROR, "max_chunk_size is below 1 MB");
    }
    max_chunk_size_ = *config.max_chunk_size;
  }
  track_.output_mode = static_cast<int32_t>(config.output_mode);
  // The subclass hook comes last because it relies on path_, track_ and max_chunk_size_. The flag
  // is set only after it succeeds, so a writer that failed to start is not finalized by its
  // destructor.
  VIMO_RETURN_IF_ERROR(initialize_(config));
  initialized_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Single::set_file_written_callback(void* user_data, FileWrittenFunction function) {
  user_data_ = user_data;
  function_ = function;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Single::write(uint64_t sample_count, ConstByteSpan bytes) {
  if (!initialized_) return VIMO_FAIL(VIMO_RC_ERROR, "write before initialize");
  // Durations are kept in ticks of the track's timescale: with a multiplier of 2, a block of 1024
  // samples lasts 2048 ticks.
  const uint64_t duration = sample_count * track_.rate_multiplier;
  track_.samples.push_back({duration, bytes.size()});
  VIMO_RETURN_IF_ERROR(write_(bytes));
  track_.duration += duration;
  track_.total_bytes += bytes.size();
  vimo_zu_synchro_StreamInfo_t& current = track_.vzud_box.current_stream_info;
  // Uses the unscaled sample count, so the rate multiplier does not distort the result. The stored
  // peak is only ever raised here, starting from the value the stream description brought along.
  const uint64_t peak = bit_rate(bytes.size(), sample_count, bit_rate_sample_rate_);
  if (peak > current.peak_bitrate_bps) current.peak_bitrate_bps = static_cast<uint32_t>(peak);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Single::update_stream_info(const synchro::Metadata& metadata) {
  // This also replaces the peak collected so far, and later blocks raise the new value. The
  // average is overwritten by finalize in any case.
  track_.vzud_box.maximum_stream_info = metadata.vzud_box.maximum_stream_info;
  track_.vzud_box.current_stream_info = metadata.vzud_box.current_stream_info;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Single::finalize() {
  // Tested before the initialized flag, so a writer that received no blocks reports missing
  // content and finalize_, with its file work, is not reached.
  if (track_.duration == 0) return VIMO_ZU_V1_MP4_RC_NO_CONTENT;
  if (!initialized_) return VIMO_FAIL(VIMO_RC_ERROR, "finalize before initialize");
  // Cleared before the work starts, so that neither a second call nor the destructor runs
  // finalize_ again after a failure.
  initialized_ = false;
  // Dividing by the multiplier brings the duration back to samples: 4096 ticks at a multiplier of
  // 2 are 2048 samples, and 2000 bytes at 48000 give 375000. It has to be stored before finalize_
  // writes the boxes out of track_.
  track_.vzud_box.current_stream_info.average_bitrate_bps = static_cast<uint32_t>(
      bit_rate(track_.total_bytes, track_.duration / track_.rate_multiplier, bit_rate_sample_rate_));
  VIMO_RETURN_IF_ERROR(finalize_(track_));
  // Reached only when the file was completed. The path points into output_path_, so it holds no
  // longer than that string stays unchanged.
  if (function_ != nullptr) function_(user_data_, {kSingleFile, output_path_.c_str(), 0.0f, 0});
  return VIMO_RC_OK;
}

void Single::finalize_on_destruction() {
  // A destructor has no way to report the result, so it is dropped; callers who need it must call
  // finalize themselves.
  if (initialized_) (void)finalize();
}

void Single::add_to_chunk(uint64_t size, std::optional<uint64_t> offset) {
  // With a limit of 1000000, a hundred blocks of 10000 bytes share a chunk and the next one opens
  // another. A block that joins leaves the chunk's offset alone, since that is the offset of its
  // first block.
  if (!track_.chunks.empty() && track_.chunks.back().byte_size + size <= max_chunk_size_) {
    track_.chunks.back().byte_size += size;
    track_.chunks.back().sample_count += 1;
    return;
  }
  track_.chunks.push_back({1, size, offset});
}

// ---- Default ----------------------------------------------------------------

vimo_ReturnCode_t Default::initialize_(const Config& config) {
  if (config.output_mode != kDefault) return VIMO_FAIL(VIMO_RC_ERROR, "not a default output");
  blocks_.clear();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Default::write_(ConstByteSpan bytes) {
  blocks_.emplace_back(bytes.begin, bytes.begin + bytes.size());
  // The offset stays open because the size of the boxes in front of the media is known only in
  // finalize_.
  add_to_chunk(bytes.size(), std::nullopt);
  return VIMO_RC_OK;
}

// The first layout yields the size of everything before the media. The second knows the file size,
// on which the width of the chunk offsets depends.
vimo_ReturnCode_t Default::finalize_(TrackState& track) {
  OutputFile file;
  if (!file.open(path_, "wb")) return VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be opened");
  FileBoxTree tree;
  Layout layout;
  const uint64_t before = tree.layout(layout, track);
  layout = Layout{};
  layout.file_size = before + track.total_bytes;
  const uint64_t header = tree.layout(layout, track);
  // file_size was computed with `before` bytes ahead of the media. A smaller header leaves it an
  // upper bound, but a larger one would make it too low for the choice it decided.
  if (header > before) return VIMO_FAIL(VIMO_RC_ERROR, "the movie box is larger than the room before the media data");
  uint64_t offset = header;
  // The header ends where the media begins and the chunks follow without gaps. The offsets must be
  // filled in before tree.write, which puts them in the movie box.
  for (Chunk& chunk : track.chunks) {
    chunk.offset = offset;
    offset += chunk.byte_size;
  }
  std::vector<uint8_t> buffer(header);
  ByteSpan span(buffer.data(), buffer.size());
  if (!tree.write(span, layout, track)) return VIMO_FAIL(VIMO_RC_ERROR, "the movie box could not be laid out");
  bool ok = file.write(buffer.data(), buffer.size());
  for (const std::vector<uint8_t>& block : blocks_) ok = ok && file.write(block.data(), block.size());
  // close() stands on the left so that it is called even after a failed write.
  ok = file.close() && ok;
  blocks_.clear();
  return ok ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be written");
}

// ---- streaming writers --------------------------------------------------------

template <typename Write>
bool Streaming::put_boxes(uint64_t size, Write&& write) {
  // The buffer has exactly the size the layout promised. An empty span afterwards shows that the
  // writer filled all of it, so a mismatch between layout and output is caught before anything
  // reaches the file.
  buffer_.assign(size, 0);
  ByteSpan span(buffer_.data(), buffer_.size());
  return write(span) && span.size() == 0 && file_.write(buffer_.data(), buffer_.size());
}

vimo_ReturnCode_t Streaming::append_movie(const TrackState& track, uint64_t end) {
  // Laid out once to learn the file size, which decides 32- or 64-bit
  // chunk offsets, then again with it.
  MovieBoxTree movie;
  Layout tail;
  // The layout starts at the position the box will have in the file. The second pass needs a fresh
  // Layout with the same start.
  tail.cursor = end;
  const uint64_t provisional = movie.layout(tail, track);
  tail = Layout{};
  tail.cursor = end;
  tail.file_size = end + provisional;
  const uint64_t size = movie.layout(tail, track);
  // The seek is needed because the callers have just rewritten headers near the start of the file.
  if (!file_.seek(end) || !put_boxes(size, [&](ByteSpan& span) { return movie.write_all(span, tail, track); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the movie box could not be written at the end");
  return file_.close() ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be closed");
}

vimo_ReturnCode_t NoFastStart::initialize_(const Config& config) {
  if (config.output_mode != kNoFastStart) return VIMO_FAIL(VIMO_RC_ERROR, "not a no-fast-start output");
  if (!file_.open(path_, "wb")) return VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be opened");
  layout_ = Layout{};
  FileBoxTree tree;
  tree.has_movie = false;
  tree.mdat.present = false;
  tree.skip.present = true;
  // Header and payload make 16 bytes, just enough for what finalize_ puts there: an empty "skip"
  // and an 8-byte "mdat" header, or one 16-byte "mdat" header.
  tree.skip_payload = 8;
  const uint64_t size = tree.layout(layout_, track_);
  if (!put_boxes(size, [&](ByteSpan& span) { return tree.write(span, layout_, track_); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the file's first boxes could not be written");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t NoFastStart::write_(ConstByteSpan bytes) {
  if (!file_.good() || !file_.write(bytes.begin, bytes.size()))
    return VIMO_FAIL(VIMO_RC_ERROR, "media data could not be written");
  add_to_chunk(bytes.size(), std::nullopt);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t NoFastStart::finalize_(TrackState& track) {
  // Blocks are only appended, so the current position is the end of the media. It has to be read
  // before the seek below.
  const uint64_t end = file_.position();
  const std::optional<uint64_t> skip = layout_.offset(fourcc("skip"));
  if (!skip || !file_.seek(*skip)) return VIMO_FAIL(VIMO_RC_ERROR, "no skip box to write the movie box over");
  Layout head;
  head.cursor = *skip;
  FileBoxTree tree;
  tree.ftyp.present = false;
  tree.has_movie = false;
  tree.skip.present = track.mdat_header_size() == 8;  // an empty "skip" before an 8-byte "mdat" header
  tree.skip_payload = 0;
  const uint64_t size = tree.layout(head, track);
  if (!put_boxes(size, [&](ByteSpan& span) { return tree.write(span, head, track); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the movie box could not be written");
  // The new headers filled the 16 reserved bytes, so the file now stands at the first media byte.
  // Chunk offsets are summed from there, in time for the movie box that follows.
  uint64_t offset = file_.position();
  for (Chunk& chunk : track.chunks) {
    chunk.offset = offset;
    offset += chunk.byte_size;
  }
  return append_movie(track, end);
}

// Fills track_ with placeholder samples so that the provisional movie box takes about the room the
// real one will need, writes the boxes, and then empties the placeholders. The checks come before
// the open, so a refused configuration leaves no file.
vimo_ReturnCode_t FastStart::initialize_(const Config& config) {
  if (!config.content_length) return VIMO_ZU_V1_MP4_RC_CONTENT_LENGTH_MISSING;
  if (config.output_mode != kFastStart) return VIMO_FAIL(VIMO_RC_ERROR, "not a fast-start output");
  const vimo_zu_synchro_StreamInfo_t& current = track_.vzud_box.current_stream_info;
  uint32_t pattern[5];
  uint32_t k = 5;
  if (current.block_size_id == VIMO_ZU_USER_BS_Custom ||
      !schema::block_size_pattern(pattern, k, current.block_size_id) || k == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "no block size pattern for the stream's block size");
  uint64_t sum = 0;
  for (uint32_t i = 0; i < k; ++i) sum += pattern[i];
  // Rounded up to whole rounds of the pattern. For 48000 samples in blocks of 1024 that is 47
  // rounds, and the extra block below makes 48 samples lasting 49152 ticks.
  const uint64_t rounds = (*config.content_length + sum - 1) / sum;
  track_.samples.clear();
  // The sizes 0, 1, 2 and so on differ, so the size table cannot be reduced to one common size and
  // takes its full room.
  for (uint64_t i = 0; i < k * rounds + 1; ++i) track_.samples.push_back({pattern[i % k], i});
  track_.duration = rounds * sum + pattern[0];
  track_.total_bytes = 8;

  // Stays at 1 when neither a size nor a bit rate is known, which still reserves one chunk after
  // the message.
  uint64_t payload = 1;
  if (config.expected_payload_size) {
    payload = *config.expected_payload_size;
  } else {
    const uint64_t rate = current.target_bitrate_bps != 0 ? current.target_bitrate_bps : current.peak_bitrate_bps;
    if (rate == 0) {
      std::fprintf(stderr,
                   "Error: vzud_box.current_stream_info.target_bitrate_bps/peak_bitrate_bps are 0, at least one "
                   "should be provided");
    } else {
      // Bytes per second times the length in seconds: 384000 bit/s over 96000 samples at 48000
      // gives 48000 * 2 = 96000 bytes.
      payload = static_cast<uint64_t>(
          std::ceil(static_cast<double>(rate) / 8.0 * static_cast<double>(*config.content_length) /
                    static_cast<double>(current.sample_rate)));
    }
  }
  // Rounded up: 1000 expected bytes with a limit of 1000000 make one chunk. finalize_ compares
  // this count with the real one.
  track_.estimated_nr_chunks = (payload + max_chunk_size_ - 1) / max_chunk_size_;

  if (!file_.open(path_, "wb")) return VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be opened");
  layout_ = Layout{};
  FileBoxTree tree;
  tree.skip.present = true;
  tree.skip_payload = kReservedSkip;
  const uint64_t size = tree.layout(layout_, track_);
  if (!put_boxes(size, [&](ByteSpan& span) { return tree.write(span, layout_, track_); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the file's first boxes could not be written");
  // The provisional movie box is readable while the media data is written.
  if (!file_.flush()) return VIMO_FAIL(VIMO_RC_ERROR, "the provisional movie box could not be flushed");
  media_start_ = file_.position();
  // The placeholders have done their work. With the duration back at 0, finalize can again tell a
  // stream without blocks, while the chunk estimate is kept.
  track_.samples.clear();
  track_.duration = 0;
  track_.total_bytes = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t FastStart::write_(ConstByteSpan bytes) {
  if (!file_.good()) return VIMO_FAIL(VIMO_RC_ERROR, "media data could not be written");
  // The media is already at its final place, so the offset is known now; it must be read before
  // the write moves the position.
  add_to_chunk(bytes.size(), file_.position());
  return file_.write(bytes.begin, bytes.size()) ? VIMO_RC_OK
                                                : VIMO_FAIL(VIMO_RC_ERROR, "media data could not be written");
}

// Lays out the real movie box at the place of the provisional one. If it fits, it is written there
// and the rest of the room is filled with "skip" and the "mdat" header; otherwise it goes to the
// end. The media bytes stay where they are in both cases.
vimo_ReturnCode_t FastStart::finalize_(TrackState& track) {
  if (!track.estimated_nr_chunks) return VIMO_FAIL(VIMO_RC_ERROR, "no chunk estimate before finalize");
  const uint64_t end = file_.position();
  const std::optional<uint64_t> moov = layout_.offset(fourcc("moov"));
  const std::optional<uint64_t> mdat = layout_.offset(fourcc("mdat"));
  if (!moov || !mdat) return VIMO_FAIL(VIMO_RC_ERROR, "no moov or mdat box laid out");
  const uint64_t h = track.mdat_header_size();

  MovieBoxTree movie;
  Layout head;
  head.cursor = *moov;
  head.file_size = end;
  const uint64_t movie_size = movie.layout(head, track);
  const uint64_t room_end = *moov + movie_size;  // U
  const bool too_many_chunks = *track.estimated_nr_chunks < track.chunks.size();
  if (too_many_chunks) {
    std::fprintf(stderr,
                 "Warning: estimated_nr_chunks: %llu is smaller than actual_nr_chunks: %zu\nProbably caused by target "
                 "bit rate not being an upper bound. The current mdat playload size is: %llu, you can specify the "
                 "expected payload size in the writer static parameters\n",
                 static_cast<unsigned long long>(*track.estimated_nr_chunks), track.chunks.size(),
                 static_cast<unsigned long long>(end - media_start_));
  }
  // Behind the movie box there must be room for the "mdat" header of h bytes and at least an empty
  // "skip" of 8. The comparison comes before the subtraction because the values are unsigned and
  // would wrap.
  if (too_many_chunks || media_start_ < room_end || media_start_ - room_end < h + 8)
    return move_movie_to_end_(track, end);

  if (!file_.seek(*moov) || !put_boxes(movie_size, [&](ByteSpan& span) { return movie.write_all(span, head, track); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the movie box could not be written in place");
  FileBoxTree rest;
  rest.ftyp.present = false;
  rest.has_movie = false;
  rest.skip.present = true;
  // Fills the gap exactly: with 300 bytes left and h = 8 the payload is 284, so "skip" takes 292
  // and the "mdat" header the last 8.
  rest.skip_payload = media_start_ - room_end - h - 8;
  Layout tail;
  tail.cursor = room_end;
  const uint64_t size = rest.layout(tail, track);
  // The provisional header was 8 bytes long and ended at the media. A header of h bytes must end
  // there too, so one of 16 starts 8 bytes earlier than the old one.
  if (tail.offset(fourcc("mdat")) != *mdat + 8 - h)
    return VIMO_FAIL(VIMO_RC_ERROR, "the movie box moved the media data");
  if (!put_boxes(size, [&](ByteSpan& span) { return rest.write(span, tail, track); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "the boxes after the movie box could not be written");
  if (file_.position() != media_start_) return VIMO_FAIL(VIMO_RC_ERROR, "the boxes end elsewhere than the media data");
  return file_.close() ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "the output file could not be closed");
}

vimo_ReturnCode_t FastStart::move_movie_to_end_(TrackState& track, uint64_t end) {
  const uint64_t moov = *layout_.offset(fourcc("moov"));
  const uint64_t h = track.mdat_header_size();
  // [moov, media start) holds at least the provisional movie box and the
  // reserved "skip": room for a "free" header and a 16-byte "mdat" header.
  std::vector<uint8_t> head(media_start_ - moov);
  ByteSpan span(head.data(), head.size());
  // The "free" box covers everything from the old movie box up to the new "mdat" header, which has
  // to end exactly at media_start_.
  const uint64_t free_size = media_start_ - h - moov;
  if (!write_box_header(span, free_size, fourcc("free")))
    return VIMO_FAIL(VIMO_RC_ERROR, "the free box header could not be laid");
  span = ByteSpan(head.data() + free_size, h);
  if (!write_box_header(span, h + track.total_bytes, fourcc("mdat")))
    return VIMO_FAIL(VIMO_RC_ERROR, "the mdat box header could not be laid");
  // Only the two headers change; the old movie box bytes stay inside "free".
  if (!file_.seek(moov) || !file_.write(head.data(), header_size(free_size, false)))
    return VIMO_FAIL(VIMO_RC_ERROR, "the free box header could not be written");
  if (!file_.seek(moov + free_size) || !file_.write(head.data() + free_size, h))
    return VIMO_FAIL(VIMO_RC_ERROR, "the mdat box header could not be written");

  // The chunk offsets recorded by write_ are still right, as no media byte was moved.
  return append_movie(track, end);
}

}  // namespace vimo::zu::mp4::writer
