#pragma once
// The payload parsers of the box types the reader understands. Each is
// called just after its box header and reads only inside its box: a field
// past the end, or a list count the box cannot hold, fails with
// VIMO_RC_ERROR before anything is reserved.

#include <ostream>
#include <string>

#include "comp/zu/mp4/parser/box.h"
#include "comp/zu/mp4/parser/input.h"
#include "core/std/return_code.h"

namespace vimo::zu::mp4::v1::parser {

vimo_ReturnCode_t parse_v3ds(const BoxHeader& h, Input& in, const ParseContext& c, V3dsData& out);
vimo_ReturnCode_t parse_vzud(const BoxHeader& h, Input& in, const ParseContext& c, VzudData& out);
vimo_ReturnCode_t parse_stco(const BoxHeader& h, Input& in, const ParseContext& c, ChunkOffsetBoxData& out);
vimo_ReturnCode_t parse_co64(const BoxHeader& h, Input& in, const ParseContext& c, ChunkOffsetBoxData& out);
vimo_ReturnCode_t parse_data(const BoxHeader& h, Input& in, const ParseContext& c, DataData& out);
vimo_ReturnCode_t parse_mdhd(const BoxHeader& h, Input& in, const ParseContext& c, MdhdData& out);
vimo_ReturnCode_t parse_meta(const BoxHeader& h, Input& in, const ParseContext& c, MetaData& out);
vimo_ReturnCode_t parse_mfhd(const BoxHeader& h, Input& in, const ParseContext& c, MovieFragmentHeaderBoxData& out);
vimo_ReturnCode_t parse_stsc(const BoxHeader& h, Input& in, const ParseContext& c, SampleToChunkBoxData& out);
vimo_ReturnCode_t parse_stsd(const BoxHeader& h, Input& in, const ParseContext& c, StsdData& out);
vimo_ReturnCode_t parse_stsz(const BoxHeader& h, Input& in, const ParseContext& c, SampleSizeBoxData& out);
vimo_ReturnCode_t parse_stts(const BoxHeader& h, Input& in, const ParseContext& c, DecodingTimeToSampleBoxData& out);
vimo_ReturnCode_t parse_tfhd(const BoxHeader& h, Input& in, const ParseContext& c, TrackFragmentHeaderBoxData& out);
vimo_ReturnCode_t parse_tkhd(const BoxHeader& h, Input& in, const ParseContext& c, TkhdData& out);
vimo_ReturnCode_t parse_trun(const BoxHeader& h, Input& in, const ParseContext& c, TrackRunBoxData& out);

// The 67 iTunes item types, in their registry order (position + 1 is the
// item number).
extern const FourCC kItemTypes[67];

// Legacy genre ids 1..84; others print a line and fail.
vimo_ReturnCode_t genre_from_legacy_id(uint16_t id, Genre& out);
CoverArtData cover_art_from_type(uint8_t code);
std::string media_type_name(MediaType value);
std::string content_rating_name(ContentRating value);
std::string hd_video_name(HdVideo value);
// Writes nothing for a value outside 1..84.
void write_genre_name(std::ostream& out, Genre genre);

}  // namespace vimo::zu::mp4::v1::parser
