/*
 * Turns the bytes of an ID3v2 tag into an id3_tag. parseId3Tag checks the ten-byte header, copies
 * the tag and walks its frames, handing each to readFrame, which chooses the field from the frame
 * id. Texts go through decodeId3Text, whose count of bytes used lets readFrame step over the
 * leading parts of comment and picture frames. UTF-8 and UTF-16 texts end in
 * transliterateToLatin1, while Latin-1 texts are kept as they are. The helpers do not check their
 * pointers against the tag, so the lengths passed down from the frame walk must be right.
 */
#include "service/sources/media/id3_tag.h"

#include "service/json/json_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The caller must have `bytes` readable bytes at b. With more than four, the first ones would be
// shifted out of the 32-bit result.
std::uint32_t bigEndian(const std::uint8_t* b, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | b[i];
  return value;
}

// Joins four groups of seven bits, so the result stays below 2^28 and adding the header length
// cannot overflow. Bytes 00 00 02 01 give 2 * 128 + 1 = 257, where bigEndian gives 513.
std::uint32_t syncSafe(const std::uint8_t* b) {
  return (static_cast<std::uint32_t>(b[0] & 0x7F) << 21) | (static_cast<std::uint32_t>(b[1] & 0x7F) << 14) |
         (static_cast<std::uint32_t>(b[2] & 0x7F) << 7) | static_cast<std::uint32_t>(b[3] & 0x7F);
}

// Latin-1 (or UTF-8) bytes up to the first zero within `count`.
std::string untilZero(const std::uint8_t* bytes, std::size_t count) {
  // Without a zero, find returns the end of the range and all `count` bytes become the text.
  const std::uint8_t* end = std::find(bytes, bytes + count, std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

struct frame_ids {
  const char* v3;
  const char* v2;
  // A pointer to member lets one loop in readFrame fill any of these fields, so another plain text
  // frame needs only a table row.
  std::optional<std::string> id3_tag::*field;
};

// Text frames filled straight from their decoded text.
const frame_ids kTextFrames[] = {
    {"TIT2", "TT2", &id3_tag::title},           {"TPE1", "TP1", &id3_tag::artist},
    {"TPE2", "TP2", &id3_tag::albumArtist},     {"TALB", "TAL", &id3_tag::album},
    {"TCON", "TCO", &id3_tag::genre},           {"TYER", "TYE", &id3_tag::year},
    {"TCMP", "TCP", &id3_tag::compilation},     {"TSOT", "TST", &id3_tag::titleSort},
    {"TSOP", "TSP", &id3_tag::artistSort},      {"TSOA", "TSA", &id3_tag::albumSort},
    {"TSO2", "TS2", &id3_tag::albumArtistSort}, {"TSRC", "TRC", &id3_tag::isrc},
    {"TCOM", "TCM", &id3_tag::composer},        {"TLAN", "TLA", &id3_tag::language},
    {"TBPM", "TBP", &id3_tag::tempo},           {"TCOP", "TCR", &id3_tag::copyright},
    {"TPE3", "TP3", &id3_tag::conductor},       {"TPUB", "TPB", &id3_tag::publisher},
    {"TEXT", "TXT", &id3_tag::lyricist},
};

// The tag version need not be passed: version 2 ids are read as three characters and the others as
// four, so an id can match only the name of its own length.
bool is(const std::string& id, const char* v3, const char* v2) { return id == v3 || id == v2; }

// "n" or "n/m": each kept as "%d" text when above 0.
void readCount(const std::string& text, std::optional<std::string>& number, std::optional<std::string>& total) {
  const auto parse = [](const std::string& part) {
    long value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') break;
      value = std::min(value * 10 + (c - '0'), 1000000000L);
    }
    return value;
  };
  const auto slash = text.find('/');
  // Without a slash, substr takes the whole text. "3/12" gives 3 and 12; "0/12" leaves the number
  // unset but still gives the total 12.
  const long n = parse(text.substr(0, slash));
  if (n > 0 && !number) number = std::to_string(n);
  if (slash != std::string::npos) {
    const long m = parse(text.substr(slash + 1));
    if (m > 0 && !total) total = std::to_string(m);
  }
}

// Expects `size` readable bytes at `data`, which parseId3Tag has checked against the tag. Unknown
// ids fall through every test and change nothing.
void readFrame(id3_tag& tag, int version, const std::string& id, const std::uint8_t* data, std::size_t size) {
  // The address starts at the first byte, with no encoding byte before it, so this must come
  // before data[0] is taken as one.
  if (is(id, "WOAF", "WAF")) {
    if (!tag.fileUrl) tag.fileUrl = untilZero(data, size);
    return;
  }
  if (size < 1) return;
  const std::uint8_t encoding = data[0];
  const std::uint8_t* body = data + 1;
  const std::size_t bodySize = size - 1;

  for (const frame_ids& frame : kTextFrames) {
    if (!is(id, frame.v3, frame.v2)) continue;
    // A text with an unknown encoding byte leaves the field empty, so a later frame of the same id
    // can still fill it.
    if (!(tag.*frame.field)) tag.*frame.field = decodeId3Text(encoding, body, bodySize, nullptr);
    return;
  }
  if (is(id, "TLEN", "TLE")) {
    // Zero doubles as "not read yet": a text without a leading number gives 0 and lets a later
    // frame set the length.
    if (tag.lengthMs == 0)
      if (const auto text = decodeId3Text(encoding, body, bodySize, nullptr)) tag.lengthMs = std::atoll(text->c_str());
    return;
  }
  if (is(id, "TRCK", "TRK") || is(id, "TPOS", "TPA")) {
    // Both ids share the "n/m" form. readCount fills number and total separately, so a second
    // frame may supply the half that the first lacked.
    const bool track = is(id, "TRCK", "TRK");
    if (const auto text = decodeId3Text(encoding, body, bodySize, nullptr))
      readCount(*text, track ? tag.trackNumber : tag.discNumber, track ? tag.trackTotal : tag.discTotal);
    return;
  }
  if (is(id, "COMM", "COM") || is(id, "USLT", "ULT")) {
    auto& field = is(id, "COMM", "COM") ? tag.comment : tag.lyrics;
    if (field || bodySize < 3) return;
    // Three language letters, a short description, then the text.
    std::size_t used = 0;
    // Decoded only to learn where the description ends; its text is dropped.
    if (!decodeId3Text(encoding, body + 3, bodySize - 3, &used)) return;
    // `used` is at most bodySize - 3, so bodySize - at cannot wrap below zero. At zero the field
    // becomes an empty text.
    const std::size_t at = 3 + used;
    field = decodeId3Text(encoding, body + at, bodySize - at, nullptr);
    return;
  }
  if (is(id, "APIC", "PIC")) {
    if (tag.pictures.size() >= id3_tag::maxPictures) return;
    id3_picture picture;
    std::size_t at = 0;
    if (version == 2) {
      if (bodySize < 3) return;
      // Version 2 stores three letters without a terminator where later versions store a MIME
      // type. Letters outside this list are kept as they are.
      const std::string format(reinterpret_cast<const char*>(body), 3);
      picture.mimeType = format == "JPG"   ? "image/jpeg"
                         : format == "PNG" ? "image/png"
                         : format == "GIF" ? "image/gif"
                         : format == "BMP" ? "image/bmp"
                                           : format;
      at = 3;
    } else {
      std::size_t used = 0;
      // The MIME type is read as encoding 0 whatever the frame's encoding byte says; that byte
      // applies to the description.
      picture.mimeType = decodeId3Text(0, body, bodySize, &used).value_or("");
      at = used;
    }
    // At least the type byte must be left, or body[at] would read past the frame.
    if (at >= bodySize) return;
    picture.type = body[at++];
    std::size_t used = 0;
    picture.description = decodeId3Text(encoding, body + at, bodySize - at, &used).value_or("");
    at += used;
    if (at >= bodySize) return;  // a picture without data is dropped
    picture.data.assign(body + at, body + bodySize);
    tag.pictures.push_back(std::move(picture));
  }
}

}  // namespace

std::optional<std::string> decodeId3Text(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count,
                                         std::size_t* consumed) {
  // Null input decodes as an empty text, not as none.
  if (bytes == nullptr) count = 0;
  std::size_t used = 0;
  std::string text;
  switch (encoding) {
    case 0:
    case 3:
      text = untilZero(bytes, count);
      // Taken before transliteration, which can shorten the text: callers step through the frame
      // by source bytes. The min covers a text that lacks its terminator.
      used = std::min(text.size() + 1, count);
      if (encoding == 3) transliterateToLatin1(text);
      break;
    case 1:
    case 2: {
      bool bigEndianUnits = encoding == 2;
      std::size_t at = 0;
      // Only encoding 1 looks for a mark. It is skipped but still counts as used.
      if (encoding == 1 && count >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
          at = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
          at = 2;
          bigEndianUnits = true;
        }
      }
      const auto unitAt = [&](std::size_t i) -> std::uint32_t {
        return bigEndianUnits ? (static_cast<std::uint32_t>(bytes[i]) << 8) | bytes[i + 1]
                              : (static_cast<std::uint32_t>(bytes[i + 1]) << 8) | bytes[i];
      };
      std::string utf8;
      // Needs a whole two-byte unit, so an odd last byte is neither read nor counted.
      while (at + 1 < count) {
        std::uint32_t unit = unitAt(at);
        at += 2;
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < count) {
          const std::uint32_t low = unitAt(at);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            at += 2;
            // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
        }
        // Also catches a high surrogate whose partner did not follow. That next unit was not
        // consumed and is decoded on its own in the next round.
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // a lone surrogate
        io::swagger::server::model::appendUtf8(utf8, unit);
      }
      used = std::min(at, count);
      text = std::move(utf8);
      transliterateToLatin1(text);
      break;
    }
    default:
      return std::nullopt;
  }
  if (consumed != nullptr) *consumed = used;
  return text;
}

void transliterateToLatin1(std::string& text) {
  const std::size_t size = text.size();
  std::size_t in = 0;
  std::size_t out = 0;
  // Writing into the text being read works because `out` never passes `in`: each replacement is no
  // longer than the bytes it was read from, such as "..." for the three bytes of U+2026.
  const auto put = [&text, &out](const char* s) {
    for (; *s != '\0'; ++s) text[out++] = *s;
  };
  while (in < size) {
    const auto lead = static_cast<std::uint8_t>(text[in++]);
    int more = 0;
    std::uint32_t cp = lead;
    // The lead byte tells how many bytes follow. Bytes matching no pattern, such as a stray 0x80,
    // keep more = 0 and are copied unchanged.
    if ((lead & 0xE0) == 0xC0) {
      more = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, cp = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
      more = 4, cp = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
      more = 5, cp = lead & 0x01;
    }
    // Continuation bytes are taken unchecked, but never beyond the text.
    for (; more > 0 && in < size; --more) cp = (cp << 6) | (static_cast<std::uint8_t>(text[in++]) & 0x3F);
    switch (cp) {
      case 0x2018:
      case 0x2019:
        put("'");
        break;
      case 0x201C:
      case 0x201D:
        put("\"");
        break;
      case 0x2010:
      case 0x2013:
        put("-");
        break;
      case 0x2026:
        put("...");
        break;
      case 0x0153:
        put("oe");
        break;
      case 0x0107:
        put("c");
        break;
      case 0x2605:
        put("*");
        break;
      case 0x2122:
        put(" ");
        break;
      case 0xFFFD:
        put("?");
        break;
      default:
        text[out++] = cp <= 0xFF ? static_cast<char>(cp) : ' ';
    }
  }
  text.resize(out);
}

std::unique_ptr<id3_tag> parseId3Tag(const std::uint8_t* b, std::size_t n) {
  // The length test comes first because the later ones read up to b[9].
  if (b == nullptr || n < 10 || std::memcmp(b, "ID3", 3) != 0 || b[3] == 255 || b[4] == 255) return nullptr;
  if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return nullptr;
  const std::size_t size = syncSafe(b + 6);
  // The limit is tested before the copy below allocates anything.
  if (size > id3_tag::maxTagBytes || n < size + 10) return nullptr;

  auto tag = std::make_unique<id3_tag>();
  tag->bytes.assign(b, b + size + 10);
  const int version = b[3];
  const std::uint8_t* t = tag->bytes.data();
  const std::size_t end = size + 10;
  const std::size_t header = version == 2 ? 6 : 10;
  std::size_t at = 10;
  // Ten bytes cover the longer of the two header forms, so reading id and size stays inside the
  // tag and `left` cannot wrap below zero.
  while (end - at >= 10) {
    const std::string id(reinterpret_cast<const char*>(t + at), version == 2 ? 3 : 4);
    if (t[at] == 0) break;  // padding
    const std::uint8_t* sizeBytes = t + at + (version == 2 ? 3 : 4);
    // Version 4 frame sizes carry seven bits per byte, version 3 sizes all eight. Mixing them up
    // would misplace every frame after one of 128 bytes or more.
    const std::size_t frameSize = version == 2   ? bigEndian(sizeBytes, 3)
                                  : version == 4 ? syncSafe(sizeBytes)
                                                 : bigEndian(sizeBytes, 4);
    const std::size_t left = end - at - header;
    // A frame may fill the tag to its end (tags without padding).
    if (frameSize < 1 || frameSize > left) break;
    readFrame(*tag, version, id, t + at + header, frameSize);
    at += header + frameSize;
  }
  return tag;
}

// Taking the owner by reference leaves the caller's pointer null, so a second call does nothing.
void freeId3Tag(std::unique_ptr<id3_tag>& tag) { tag.reset(); }
