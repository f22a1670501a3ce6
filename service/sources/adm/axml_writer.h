#pragma once

// Writes an ADM document as the ITU-R BS.2076-2 XML text of an "axml" chunk,
// into a growable text or into a caller's buffer. A buffer too small keeps
// the pieces that fit; the count always grows, so a pass without a buffer
// gives the size.

#include "service/sources/adm/adm_document.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class axml_writer {
 public:
  // Returns the character count of the whole document; `buffer` may be null.
  static std::size_t writeDocument(const adm::adm_document& document, char* buffer, std::size_t capacity,
                                   const std::string& indentUnit, const std::string& endOfLine, int baseLevel);
  // The whole document as text.
  static std::string documentText(const adm::adm_document& document, const std::string& indentUnit = "\t",
                                  const std::string& endOfLine = "\n", int baseLevel = 0);
  static std::string escapeText(std::string_view text);

  // One element of the document.
  void writeElement(const adm::audio_programme& programme);
  void writeElement(const adm::audio_content& content);
  void writeElement(const adm::audio_object& object);
  void writeElement(const adm::pack_format& pack);
  void writeElement(const adm::channel_format& channel);
  void writeElement(const adm::stream_format& stream);
  void writeElement(const adm::track_format& track);
  void writeElement(const adm::track_uid& uid);

 private:
  axml_writer(std::string* text, char* buffer, std::size_t capacity, std::string indentUnit, std::string endOfLine,
              int baseLevel);

  static void writeAll(axml_writer& writer, const adm::adm_document& document);
  void put(std::string_view piece);
  void indent(std::size_t level);
  void open(const char* name);
  void attribute(const char* name, std::string_view value);
  void text(std::string_view value);
  void close();
  void leaf(const char* name, std::string_view value);
  void leafIf(const char* name, const std::string& value);
  void writeKept(const std::vector<adm::xml_node>& nodes);
  void writeNode(const adm::xml_node& node);
  void writeBlock(const adm::block_format& block, const adm::channel_format& channel);

  std::string* text_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t count_ = 0;
  std::string indentUnit_;
  std::string endOfLine_;
  std::size_t baseLevel_;
  std::vector<std::string> stack_;
  bool startTagOpen_ = false;
  bool lineEnded_ = false;
};

// Room-centric speaker label of one of the eight common DirectSpeakers
// channel format ids, or null.
const char* admSpeakerLabelOfChannelFormat(std::string_view channelFormatId);
