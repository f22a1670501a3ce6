/*
 * Describes one file as plain values and writes them as a flat JSON object; there is no reader.
 * The setters store what they get unchecked, and fields never set are written with the initial
 * values below. The free function at the end turns a list of shared records into their texts.
 * Since it drops null entries, its result can be shorter than the list and positions need not
 * match.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// One file: of a media element, of a folder scan, or an output of a session.
class File_info {
 public:
  File_info() = default;
  File_info(const File_info&) = default;
  File_info& operator=(const File_info&) = default;
  virtual ~File_info() = default;

  std::string toJsonString() const;

  std::int32_t getNrChannels() const { return NrChannels_; }
  void setNrChannels(std::int32_t v) { NrChannels_ = v; }
  // Held as an id here; the JSON carries the number that layoutNumber gives for it.
  LayoutId getLayout() const { return Layout_; }
  void setLayout(LayoutId v) { Layout_ = v; }
  // The text getters return copies, so a caller may keep the result after the record changes or
  // goes away.
  std::string getChannelOrder() const { return ChannelOrder_; }
  void setChannelOrder(std::string v) { ChannelOrder_ = std::move(v); }
  std::string getChannel() const { return Channel_; }
  void setChannel(std::string v) { Channel_ = std::move(v); }
  std::string getPath() const { return Path_; }
  // No separators are converted here or on writing, so the path must already use '/'.
  void setPath(std::string v) { Path_ = std::move(v); }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int64_t getSize() const { return Size_; }
  void setSize(std::int64_t v) { Size_ = v; }
  std::string getFtype() const { return Ftype_; }
  void setFtype(std::string v) { Ftype_ = std::move(v); }
  double getSamplerate() const { return Samplerate_; }
  void setSamplerate(double v) { Samplerate_ = v; }
  double getNrBits() const { return NrBits_; }
  void setNrBits(double v) { NrBits_ = v; }
  std::int32_t getSourceId() const { return SourceId_; }
  void setSourceId(std::int32_t v) { SourceId_ = v; }

 private:
  std::int32_t NrChannels_ = 0;
  LayoutId Layout_ = layoutMono;
  std::string ChannelOrder_;
  std::string Channel_;
  std::string Path_;
  std::string Name_;
  std::int32_t Status_ = 0;
  std::int64_t Size_ = 0;  // sample frames: above 2^31 for a long source
  std::string Ftype_;
  double Samplerate_ = 0.0;
  double NrBits_ = 0.0;
  std::int32_t SourceId_ = 0;
};

// The texts of the present records, in order (a missing record is skipped).
std::vector<std::string> fileTexts(const std::vector<std::shared_ptr<File_info>>& files);

}  // namespace io::swagger::server::model
