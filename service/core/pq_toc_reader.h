#pragma once

#include "service/model/pq_toc.h"

#include <cstdint>
#include <string>

// Reader of the PQ table of contents a CD mastering tool writes next to the
// disc image: album title and per-track start and pause positions.

// Result codes of readPqTocFile.
enum class pq_toc_result : int {
  PQ_TOC_OK = 0,
  PQ_TOC_NOT_A_TOC = -1,       // unreadable, too large, no XML, or another root element
  PQ_TOC_NO_ALBUM = -2,        // no "MTICAlbum" under the root
  PQ_TOC_NO_DISC = -3,         // no "MTICDisc" under the album
  PQ_TOC_NO_AREA = -4,         // no "MTICArea" under the disc
  PQ_TOC_ENTRY_NO_MARKER = -5  // a track entry without its "MTICCDMarker"
};
using enum pq_toc_result;

// Sample rate of every position when the document does not state one.
constexpr std::int32_t pqTocDefaultSampleRate = 352800;

// Largest document taken in; real tables of contents are a few kilobytes.
constexpr std::uintmax_t pqTocMaxFileBytes = 16u * 1024u * 1024u;

// Reads the file at `path` into `toc` (album name and tracks; UPC/EAN is left
// as it is). Failures after the disc was found leave the album name set and
// the track list empty. Never throws.
pq_toc_result readPqTocFile(const std::string& path, io::swagger::server::model::PQ_TOC& toc);

// Same for a document already in memory.
pq_toc_result readPqTocText(const std::string& text, io::swagger::server::model::PQ_TOC& toc);

// "MM:SS:mmm" of `count` samples at `sampleRate` samples per second (minutes
// take as many digits as they need). A rate of 0 or below gives "00:00:000".
std::string formatSampleTime(double sampleRate, std::int64_t count);
