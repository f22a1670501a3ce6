/*
 * Carries the table of contents of a CD master from the code that fills it to its JSON answer.
 * PQ_TOC owns its tracks by value, and writing it also writes the tracks. A track holds positions
 * both as numbers and as display strings, and nothing here derives one from the other, so the
 * caller sets both.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// One track of a CD master's table of contents. Only the last six fields are
// written; the marker type and sample positions stay internal.
class PQ_Track {
 public:
  PQ_Track() = default;
  // The declared copy operations leave the class without implicit moves, so a vector that grows
  // copies its tracks, strings included.
  PQ_Track(const PQ_Track&) = default;
  PQ_Track& operator=(const PQ_Track&) = default;
  virtual ~PQ_Track() = default;

  std::string toJsonString() const;

  std::int32_t getMarkerType() const { return MarkerType_; }
  void setMarkerType(std::int32_t v) { MarkerType_ = v; }
  double getStartSeconds() const { return StartSeconds_; }
  void setStartSeconds(double v) { StartSeconds_ = v; }
  // Sample positions are 64 bits wide and can therefore pass 2147483647, the limit of a 32-bit
  // count.
  std::int64_t getStartSamples() const { return StartSamples_; }
  void setStartSamples(std::int64_t v) { StartSamples_ = v; }
  double getLengthSeconds() const { return LengthSeconds_; }
  void setLengthSeconds(double v) { LengthSeconds_ = v; }
  std::int64_t getLengthSamples() const { return LengthSamples_; }
  void setLengthSamples(std::int64_t v) { LengthSamples_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::int32_t getNr() const { return Nr_; }
  void setNr(std::int32_t v) { Nr_ = v; }
  std::string getISRC() const { return ISRC_; }
  void setISRC(std::string v) { ISRC_ = std::move(v); }
  // Independent of LengthSeconds_ and LengthSamples_: setting those does not change this text,
  // which is the one that gets written.
  std::string getLength() const { return Length_; }
  void setLength(std::string v) { Length_ = std::move(v); }
  std::string getStartSilence() const { return StartSilence_; }
  void setStartSilence(std::string v) { StartSilence_ = std::move(v); }
  std::string getStartAudio() const { return StartAudio_; }
  void setStartAudio(std::string v) { StartAudio_ = std::move(v); }

 private:
  std::int32_t MarkerType_ = 0;
  double StartSeconds_ = 0.0;
  std::int64_t StartSamples_ = 0;
  double LengthSeconds_ = 0.0;
  std::int64_t LengthSamples_ = 0;
  std::string Name_;
  std::int32_t Nr_ = 0;
  std::string ISRC_;
  std::string Length_;
  std::string StartSilence_;
  std::string StartAudio_;
};

// A CD master's table of contents: album name, UPC/EAN and tracks.
class PQ_TOC {
 public:
  PQ_TOC() = default;
  PQ_TOC(const PQ_TOC&) = default;
  PQ_TOC& operator=(const PQ_TOC&) = default;
  virtual ~PQ_TOC() = default;

  // { "AlbumName" : "..." , "UPC_EAN" : "..." , "Tracks" : [ ... ]  }
  std::string toJsonString() const;

  std::string getAlbumName() const { return AlbumName_; }
  void setAlbumName(std::string v) { AlbumName_ = std::move(v); }
  std::string getUPC_EAN() const { return UPC_EAN_; }
  void setUPC_EAN(std::string v) { UPC_EAN_ = std::move(v); }
  const std::vector<PQ_Track>& getTracks() const { return Tracks_; }
  // Lets the caller append or edit tracks in place. References to single tracks end when the
  // vector reallocates or setTracks replaces it.
  std::vector<PQ_Track>& getTracks() { return Tracks_; }
  void setTracks(std::vector<PQ_Track> v) { Tracks_ = std::move(v); }

 private:
  std::string AlbumName_;
  std::string UPC_EAN_;
  std::vector<PQ_Track> Tracks_;
};

}  // namespace io::swagger::server::model
