#include "service/core/pq_toc_reader.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

using io::swagger::server::model::PQ_TOC;
using io::swagger::server::model::PQ_Track;

namespace {

bool sameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// Mastering tools differ in the case of their element names.
const tinyxml2::XMLElement* childNamed(const tinyxml2::XMLElement* parent, const char* name) {
  for (const auto* child = parent->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    if (sameNameIgnoringCase(child->Name(), name)) return child;
  }
  return nullptr;
}

std::string textAttribute(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Positions come from the file as any 64-bit value: sums and differences
// saturate instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}

void setLength(PQ_Track& track, std::int64_t length, std::int32_t rate) {
  track.setLengthSamples(length);
  track.setLength(formatSampleTime(rate, length));
  track.setLengthSeconds(static_cast<double>(length) / rate);
}

}  // namespace

std::string formatSampleTime(double sampleRate, std::int64_t count) {
  if (!(sampleRate > 0)) return "00:00:000";
  // The clamp keeps the integer conversions defined for absurd positions
  // (about 31 years either way); real discs last minutes.
  const double exact = std::clamp(static_cast<double>(count) / sampleRate, -1e9, 1e9);
  const float s = static_cast<float>(exact);
  const auto minutes = static_cast<long long>(s / 60.0f);
  const auto seconds = static_cast<long long>(s - 60.0f * static_cast<float>(minutes));
  const auto millis = static_cast<long long>(static_cast<double>(s) * 1000.0) % 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%03lld", minutes, seconds, millis);
  return text;
}

pq_toc_result readPqTocText(const std::string& text, PQ_TOC& toc) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return PQ_TOC_NOT_A_TOC;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr || std::string(root->Name()) != "MTICComposition") return PQ_TOC_NOT_A_TOC;

  const tinyxml2::XMLElement* albumElement = childNamed(root, "MTICAlbum");
  if (albumElement == nullptr) return PQ_TOC_NO_ALBUM;
  const tinyxml2::XMLElement* disc = childNamed(albumElement, "MTICDisc");
  if (disc == nullptr) return PQ_TOC_NO_DISC;
  toc.setAlbumName(textAttribute(disc, "DiscTitle"));
  toc.getTracks().clear();

  const tinyxml2::XMLElement* area = childNamed(disc, "MTICArea");
  if (area == nullptr) return PQ_TOC_NO_AREA;
  // A rate that is no number, or not positive, would divide every position
  // by zero: such a document is read at the default rate, as if it stated none.
  std::int32_t rate = root->IntAttribute("SamplingRateValue", pqTocDefaultSampleRate);
  if (rate <= 0) rate = pqTocDefaultSampleRate;

  std::vector<PQ_Track> collected;
  std::int64_t previousStart = 0;
  for (const auto* entry = area->FirstChildElement(); entry != nullptr; entry = entry->NextSiblingElement()) {
    const tinyxml2::XMLElement* marker = childNamed(entry, "MTICCDMarker");
    if (marker == nullptr) return PQ_TOC_ENTRY_NO_MARKER;
    PQ_Track track;
    track.setName(textAttribute(entry, "Name"));
    track.setMarkerType(entry->IntAttribute("Type", 0));
    track.setNr(entry->IntAttribute("Number", 0));
    const std::int64_t start = entry->Int64Attribute("Time", 0);
    track.setStartSamples(start);
    track.setStartAudio(formatSampleTime(rate, start));
    track.setStartSilence(formatSampleTime(rate, marker->Int64Attribute("Offset", 0)));
    track.setStartSeconds(static_cast<double>(start) / rate);
    // Each entry closes the one before it; the first track is measured
    // from the start of the disc.
    if (!collected.empty()) {
      setLength(collected.back(), saturatingSub(start, previousStart), rate);
      previousStart = start;
    }
    collected.push_back(std::move(track));
  }

  // Entries of type 2 are no tracks of their own: the listed track before
  // one runs on to the end of it.
  std::vector<PQ_Track>& listed = toc.getTracks();
  for (const PQ_Track& track : collected) {
    if (track.getMarkerType() != 2) {
      listed.push_back(track);
    } else if (!listed.empty()) {
      PQ_Track& last = listed.back();
      const std::int64_t end = saturatingAdd(track.getLengthSamples(), track.getStartSamples());
      setLength(last, saturatingSub(end, last.getStartSamples()), rate);
    }
  }
  return PQ_TOC_OK;
}

pq_toc_result readPqTocFile(const std::string& path, PQ_TOC& toc) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > pqTocMaxFileBytes) return PQ_TOC_NOT_A_TOC;
  std::ifstream in(path, std::ios::binary);
  if (!in) return PQ_TOC_NOT_A_TOC;
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (text.size() > pqTocMaxFileBytes) return PQ_TOC_NOT_A_TOC;
  return readPqTocText(text, toc);
}
