// ID3v2 tags from uploaded files: the tag parser and its text decoders read
// nothing outside the bytes they are given, and what they return stays
// within them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/sources/media/id3_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  // The tag parser gets its own copy so that a read past the end is caught.
  std::string copy(reinterpret_cast<const char*>(data), size);
  auto tag = parseId3Tag(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size());
  if (tag) {
    check(tag->bytes.size() <= size, "a tag longer than its input");
    check(tag->pictures.size() <= id3_tag::maxPictures, "more pictures than allowed");
    for (const auto& picture : tag->pictures)
      check(!picture.data.empty() && picture.data.size() <= size, "a picture without data or larger than the tag");
    freeId3Tag(tag);
  }
  if (size == 0) return 0;
  for (std::uint8_t encoding = 0; encoding < 4; ++encoding) {
    std::size_t consumed = 0;
    const std::string body = copy.substr(1);
    const auto text =
        decodeId3Text(encoding, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), &consumed);
    check(text.has_value(), "no text for a known encoding");
    check(consumed <= body.size(), "a text consumed more bytes than it had");
  }
  std::string latin = copy;
  transliterateToLatin1(latin);
  check(latin.size() <= copy.size(), "transliteration made a text longer");
  return 0;
}
