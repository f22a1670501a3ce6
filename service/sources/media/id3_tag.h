#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An embedded picture of a tag.
struct id3_picture {
  std::uint8_t type = 0;    // the tag's picture type byte
  std::string description;  // ISO-8859-1
  std::string mimeType;
  std::vector<std::uint8_t> data;
};

// The descriptive frames of an ID3v2.2, 2.3 or 2.4 tag. Texts are
// ISO-8859-1 byte strings (texts in other encodings are transliterated);
// absent frames stay empty. The first frame of an id wins.
struct id3_tag {
  std::optional<std::string> title, artist, albumArtist, album, titleSort, artistSort, albumArtistSort, albumSort,
      genre, year, trackNumber, trackTotal, discNumber, discTotal, compilation, isrc, composer, language, comment,
      tempo, copyright, conductor, publisher, lyricist, lyrics, fileUrl;
  std::int64_t lengthMs = 0;
  std::vector<id3_picture> pictures;
  std::vector<std::uint8_t> bytes;  // a copy of the whole tag

  // Tags above this size are refused: nothing plausible needs more, and
  // the import must not be made to allocate without bound.
  static constexpr std::size_t maxTagBytes = 16u << 20;
  // Pictures beyond this count are not kept.
  static constexpr std::size_t maxPictures = 32;
};

// Reads an ID3v2 tag from the start of `bytes`; none when the bytes hold no
// tag (too short, no "ID3", version or revision 255, a size byte with its
// top bit set, fewer bytes than the size says, or a size above the limit).
// Every frame and text stays within the tag; a damaged frame size ends the
// walk and keeps what was read.
std::unique_ptr<id3_tag> parseId3Tag(const std::uint8_t* bytes, std::size_t count);

// Releases a tag.
void freeId3Tag(std::unique_ptr<id3_tag>& tag);

// Decodes a text of a frame: 0 ISO-8859-1, 1 UTF-16 with byte-order mark
// (little-endian without one), 2 UTF-16BE, 3 UTF-8; the result is
// ISO-8859-1. Stops at the terminator of the encoding; `consumed`, when
// given, receives the bytes used including the terminator (never more than
// `count`). None for another encoding byte.
std::optional<std::string> decodeId3Text(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count,
                                         std::size_t* consumed);

// Rewrites UTF-8 text in place as ISO-8859-1: typographic quotes, dashes
// and a few other signs become their plain forms, other code points above
// U+00FF a space. Never longer than the input.
void transliterateToLatin1(std::string& text);
