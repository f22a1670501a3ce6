/*
 * Turns the data box of an iTunes metadata item into typed values and holds the tables that name
 * those values. parse_data reads a type code and a payload, then uses the code together with the
 * parent item's type to pick the field of DataData to fill. The raw payload is stored before that
 * choice, so it is there whether or not a typed field gets set. The name functions do more than
 * supply text: parse_data asks two of them whether a byte is a known value, so their cases also
 * decide what counts as known.
 */
#include <iostream>
#include <map>

#include "comp/zu/mp4/parser/box_parser.h"
#include "comp/zu/mp4/parser/payload.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::v1::parser {
namespace {

// The first character is a uint8_t because 0xA9 lies above the range of a signed char. The other
// three are cast one by one, since brace initialization refuses to narrow a char that is not a
// constant.
constexpr FourCC c(uint8_t a, char b, char d, char e) {
  return {{a, static_cast<uint8_t>(b), static_cast<uint8_t>(d), static_cast<uint8_t>(e)}};
}
// Binding to an array of exactly 5 chars, four and the closing zero, makes a literal of any other
// length a compile error.
constexpr FourCC t(const char (&s)[5]) { return fourcc(s); }
constexpr uint8_t kC = 0xA9;

// Indexed by genre id minus 1, so "Blues" is id 1, "Rock" is id 18 and "Swing" is id 84. An entry
// added or moved in the middle would shift the name of every id after it.
const char* const kGenreNames[84] = {"Blues",
                                     "ClassicRock",
                                     "Country",
                                     "Dance",
                                     "Disco",
                                     "Funk",
                                     "Grunge",
                                     "HipHop",
                                     "Jazz",
                                     "Metal",
                                     "NewAge",
                                     "Oldies",
                                     "Other",
                                     "Pop",
                                     "RnB",
                                     "Rap",
                                     "Reggae",
                                     "Rock",
                                     "Techno",
                                     "Industrial",
                                     "Alternative",
                                     "Ska",
                                     "DeathMetal",
                                     "Pranks",
                                     "Soundtrack",
                                     "EuroTechno",
                                     "Ambient",
                                     "TripHop",
                                     "Vocal",
                                     "JazzFunk",
                                     "Fusion",
                                     "Trance",
                                     "Classical",
                                     "Instrumental",
                                     "Acid",
                                     "House",
                                     "Game",
                                     "SoundClip",
                                     "Gospel",
                                     "Noise",
                                     "AlternRock",
                                     "Bass",
                                     "Soul",
                                     "Punk",
                                     "Space",
                                     "Meditative",
                                     "InstrumentalPop",
                                     "InstrumentalRock",
                                     "Ethnic",
                                     "Gothic",
                                     "Darkwave",
                                     "TechnoIndustrial",
                                     "Electronic",
                                     "PopFolk",
                                     "Eurodance",
                                     "Dream",
                                     "SouthernRock",
                                     "Comedy",
                                     "Cult",
                                     "Gangsta",
                                     "Top40",
                                     "ChristianRap",
                                     "PopFunk",
                                     "Jungle",
                                     "NativeAmerican",
                                     "Cabaret",
                                     "NewWave",
                                     "Psychadelic",
                                     "Rave",
                                     "Showtunes",
                                     "Trailer",
                                     "LoFi",
                                     "Tribal",
                                     "AcidPunk",
                                     "AcidJazz",
                                     "Polka",
                                     "Retro",
                                     "Musical",
                                     "RockAndRoll",
                                     "HardRock",
                                     "Folk",
                                     "FolkRock",
                                     "NationalFolk",
                                     "Swing"};

// Size check of an integer item; prints the expectation on a mismatch.
bool expect_size(const std::vector<uint8_t>& payload, std::size_t size, const char* what) {
  // The match is exact: a payload that is too long is refused just like one that is too short.
  // Callers index the payload right after this check, so it must come before the first be16 or
  // p[0].
  if (payload.size() == size) return true;
  std::cerr << "Expected " << size << (size == 1 ? " byte for " : " bytes for ") << what << " data, got "
            << payload.size() << "\n";
  return false;
}

// Big-endian pair, so the bytes 01 2C give 300. Nothing is checked here: at + 1 must lie inside
// the payload, which the callers ensure with expect_size.
uint16_t be16(const std::vector<uint8_t>& p, std::size_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); }

}  // namespace

// The order is part of the meaning, since the item number follows from the position: trkn at index
// 11 is item 12, and the last entry is item 67. A const array at namespace scope would be local to
// this file; the extern declaration in payload.h is what lets other files link to it.
const FourCC kItemTypes[67] = {c(kC, 'n', 'a', 'm'),
                               c(kC, 'A', 'R', 'T'),
                               t("aART"),
                               c(kC, 'a', 'l', 'b'),
                               c(kC, 'g', 'r', 'p'),
                               c(kC, 'c', 'o', 'm'),
                               c(kC, 'w', 'r', 't'),
                               c(kC, 'c', 'o', 'n'),
                               c(kC, 'c', 'm', 't'),
                               c(kC, 'd', 'a', 'y'),
                               c(kC, 't', 'r', 'k'),
                               t("trkn"),
                               t("disk"),
                               t("tmpo"),
                               t("cpil"),
                               t("tvsh"),
                               t("tven"),
                               t("tvsn"),
                               t("tves"),
                               t("tvnn"),
                               t("desc"),
                               t("ldes"),
                               c(kC, 'l', 'y', 'r'),
                               t("sonm"),
                               t("soar"),
                               t("soaa"),
                               t("soal"),
                               t("soco"),
                               t("sosn"),
                               t("covr"),
                               t("cprt"),
                               c(kC, 't', 'o', 'o'),
                               c(kC, 'e', 'n', 'c'),
                               t("purd"),
                               t("pcst"),
                               t("purl"),
                               t("kyyw"),
                               t("catg"),
                               t("hdvd"),
                               t("stik"),
                               t("rtng"),
                               t("pgap"),
                               c(kC, 'a', 'r', 'd'),
                               c(kC, 'a', 'r', 'g'),
                               c(kC, 'a', 'u', 't'),
                               c(kC, 'c', 'a', 'k'),
                               c(kC, 'd', 'e', 's'),
                               c(kC, 'd', 'i', 'r'),
                               c(kC, 'e', 'q', 'u'),
                               c(kC, 'l', 'n', 't'),
                               c(kC, 'm', 'a', 'k'),
                               c(kC, 'o', 'p', 'e'),
                               c(kC, 'p', 'h', 'g'),
                               c(kC, 'p', 'r', 'd'),
                               c(kC, 'p', 'r', 'f'),
                               c(kC, 'p', 'u', 'b'),
                               c(kC, 's', 'n', 'e'),
                               c(kC, 's', 'o', 'l'),
                               c(kC, 's', 'r', 'c'),
                               c(kC, 't', 'h', 'x'),
                               c(kC, 'u', 'r', 'l'),
                               c(kC, 'x', 'p', 'd'),
                               c(kC, 'g', 'e', 'n'),
                               c(kC, 'x', 'y', 'z'),
                               t("gnre"),
                               t("isrc"),
                               c(kC, 'u', 'p', 'c')};

// The cast relies on Genre using the legacy ids as its values. Both 0 and 85 are refused, and
// `out` is left untouched on failure.
vimo_ReturnCode_t genre_from_legacy_id(uint16_t id, Genre& out) {
  if (id < 1 || id > 84) {
    std::cerr << "Unsupported legacy gnre genre id " << id << "\n";
    return VIMO_FAIL(VIMO_RC_ERROR, "a gnre genre id outside 1 to 84");
  }
  out = static_cast<Genre>(id);
  return VIMO_RC_OK;
}

// The raw code is kept in `value` even when it is not recognized; `format` is assigned only for
// 12, 13 and 14, so read it only when `known` is set.
CoverArtData cover_art_from_type(uint8_t code) {
  CoverArtData d;
  d.value = code;
  d.known = code == 12 || code == 13 || code == 14;
  if (d.known) d.format = static_cast<CoverArtFormat>(code);
  return d;
}

// Switching on the raw byte lets a value that matches no case fall through to the default instead
// of needing an enumerator. parse_data takes a result without text as "unknown stik value", so
// adding a case here also changes what the parser marks as known.
std::string media_type_name(MediaType value) {
  switch (static_cast<uint8_t>(value)) {
    case 0:
      return "HomeVideo";
    case 1:
      return "Normal";
    case 2:
      return "Audiobook";
    case 6:
      return "MusicVideo";
    case 9:
      return "Movie";
    case 10:
      return "TvShow";
    case 11:
      return "Booklet";
    case 14:
      return "Ringtone";
    default:
      return "";
  }
}

// The values have a gap: 3 has no name, and parse_data therefore records it with `known` false. As
// with media_type_name, this list is the parser's test for a known rating.
std::string content_rating_name(ContentRating value) {
  switch (static_cast<uint8_t>(value)) {
    case 0:
      return "None";
    case 1:
      return "Explicit";
    case 2:
      return "Clean";
    case 4:
      return "ExplicitLegacy";
    default:
      return "";
  }
}

// parse_data does not consult this function for hdvd but compares the byte with 2, so a case added
// here needs the same change there.
std::string hd_video_name(HdVideo value) {
  switch (static_cast<uint8_t>(value)) {
    case 0:
      return "StandardDefinition";
    case 1:
      return "Hd720p";
    case 2:
      return "Hd1080p";
    default:
      return "";
  }
}

void write_genre_name(std::ostream& out, Genre genre) {
  const auto id = static_cast<uint16_t>(genre);
  // The range test guards the table access: id 0 would index -1 and id 85 would index one past the
  // last name.
  if (id >= 1 && id <= 84) out << kGenreNames[id - 1];
}

// Expects the reader just behind the box header. It takes the type word, passes over the 4 locale
// bytes and then takes the whole rest of the box as payload, so on success the reader stands at
// the end of the box. A failure in a later step can leave `out` with its type and payload already
// filled.
vimo_ReturnCode_t parse_data(const BoxHeader& h, Input& in, const ParseContext& context, DataData& out) {
  const uint32_t word = in.u32();
  // Only the low 8 bits serve as the type code; the full word is used once more below, in the gnre
  // test.
  out.type_id = word & 0xFF;
  in.skip(4);
  if (in.failed()) return VIMO_FAIL(VIMO_RC_ERROR, "an ilst data box ends before its type and locale");
  const uint64_t end = h.offset + h.size;
  // A box whose end is not beyond the reader gets an empty payload; a plain unsigned subtraction
  // would wrap to a huge length.
  if (!in.bytes(end > in.position() ? end - in.position() : 0, out.payload))
    return VIMO_FAIL(VIMO_RC_ERROR, "an ilst data box ends before its payload");
  const std::vector<uint8_t>& p = out.payload;
  const std::optional<FourCC> parent = context.parent_type;
  // Without a parent type this is false for every name, so such a box is parsed by its type code
  // alone.
  auto is = [&](const char(&name)[5]) { return parent && *parent == fourcc(name); };

  // This has to come before the switch, because type code 0 has no case there. The test wants the
  // whole word to be 0; a gnre item with another type word goes through the switch like other
  // items.
  if (is("gnre") && word == 0) {
    if (!expect_size(p, 2, "gnre")) return VIMO_FAIL(VIMO_RC_ERROR, "a gnre payload is not 2 bytes");
    Genre genre{};
    // The id is range-checked before legacy_genre_data is set, so an id such as 200 fails the
    // whole box rather than leaving a genre without a name.
    VIMO_RETURN_IF_ERROR(genre_from_legacy_id(be16(p, 0), genre));
    out.legacy_genre_data = LegacyGenreData{be16(p, 0), genre};
    return VIMO_RC_OK;
  }
  switch (out.type_id) {
    case 1: {
      if (p.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "an empty UTF-8 ilst payload");
      std::size_t n = p.size();
      // Drops a single closing zero: 41 42 00 becomes "AB", while `payload` keeps all three bytes.
      // The empty check above is what makes p[n - 1] valid. A payload of one zero byte is accepted
      // and gives an empty string.
      if (p[n - 1] == 0) --n;
      out.utf8_string = std::string(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
      break;
    }
    case 21:
      // The type code says only that the payload is an integer; the parent item decides its width
      // and layout. Each branch checks the size first, and a mismatch fails the box.
      if (is("trkn")) {
        if (!expect_size(p, 8, "trkn")) return VIMO_FAIL(VIMO_RC_ERROR, "a trkn payload is not 8 bytes");
        // The first two and last two bytes are not read. For 00 00 00 03 00 0C 00 00 the pair is 3
        // and 12. A disk payload has the same layout without the last two bytes.
        out.track_number_data = TrackNumberData{be16(p, 2), be16(p, 4)};
      } else if (is("disk")) {
        if (!expect_size(p, 6, "disk")) return VIMO_FAIL(VIMO_RC_ERROR, "a disk payload is not 6 bytes");
        out.disk_number_data = DiskNumberData{be16(p, 2), be16(p, 4)};
      } else if (is("stik")) {
        if (!expect_size(p, 1, "stik")) return VIMO_FAIL(VIMO_RC_ERROR, "a stik payload is not 1 byte");
        // An unknown byte is not an error. For stik value 3 the raw 3 is stored, the enum is
        // value-initialized and `known` is false, so check `known` before using the enum. The rtng
        // and hdvd branches follow the same pattern.
        const bool known = !media_type_name(static_cast<MediaType>(p[0])).empty();
        out.media_type_data = MediaTypeData{p[0], known ? static_cast<MediaType>(p[0]) : MediaType{}, known};
      } else if (is("rtng")) {
        if (!expect_size(p, 1, "rtng")) return VIMO_FAIL(VIMO_RC_ERROR, "a rtng payload is not 1 byte");
        const bool known = !content_rating_name(static_cast<ContentRating>(p[0])).empty();
        out.content_rating_data =
            ContentRatingData{p[0], known ? static_cast<ContentRating>(p[0]) : ContentRating{}, known};
      } else if (is("hdvd")) {
        if (!expect_size(p, 1, "hdvd")) return VIMO_FAIL(VIMO_RC_ERROR, "a hdvd payload is not 1 byte");
        const bool known = p[0] <= 2;
        out.hd_video_data = HdVideoData{p[0], known ? static_cast<HdVideo>(p[0]) : HdVideo{}, known};
      } else if (is("cpil") || is("pcst") || is("pgap")) {
        if (!expect_size(p, 1, "bool ilst")) return VIMO_FAIL(VIMO_RC_ERROR, "a boolean ilst payload is not 1 byte");
        // Any nonzero byte counts as true, not just 1.
        out.bool_data = BoolData{p[0] != 0};
      } else if (is("tmpo")) {
        if (!expect_size(p, 2, "uint16 ilst")) return VIMO_FAIL(VIMO_RC_ERROR, "a 16-bit ilst payload is not 2 bytes");
        out.uint16_data = UInt16Data{be16(p, 0)};
      } else if (is("tvsn") || is("tves")) {
        if (!expect_size(p, 4, "uint32 ilst")) return VIMO_FAIL(VIMO_RC_ERROR, "a 32-bit ilst payload is not 4 bytes");
        // The upper half is widened to uint32_t before the shift; left as a uint16_t it would be
        // promoted to int, and values from 0x8000 up would reach the sign bit. The bytes 00 01 00
        // 02 give 65538.
        out.uint32_data = UInt32Data{static_cast<uint32_t>(be16(p, 0)) << 16 | be16(p, 2)};
      } else {
        // Integers of all remaining items, and of a data box without a parent type, must be
        // exactly 1 byte long; a wider one fails the box.
        if (!expect_size(p, 1, "uint8 ilst")) return VIMO_FAIL(VIMO_RC_ERROR, "an 8-bit ilst payload is not 1 byte");
        out.uint8_data = UInt8Data{p[0]};
      }
      break;
    default:
      // Other type codes are accepted without a typed value, leaving just `type_id` and `payload`.
      // For covr the type code itself tells the picture format, and the picture bytes stay in
      // `payload`.
      if (is("covr")) {
        out.cover_art_data = cover_art_from_type(static_cast<uint8_t>(out.type_id));
        if (out.type_id >= 12 && out.type_id <= 14) out.cover_art_data->known = true;
      }
      break;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::v1::parser
