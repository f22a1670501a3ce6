#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "service/model/file_info.h"
#include "service/model/pq_toc.h"

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// One media element of a source: its files, layout, channel order, table of
// contents and video properties. Copies share the file records.
class Source_media_element_info {
 public:
  Source_media_element_info() = default;
  Source_media_element_info(const Source_media_element_info&) = default;
  Source_media_element_info& operator=(const Source_media_element_info&) = default;
  virtual ~Source_media_element_info() = default;

  std::string toJsonString() const;

  std::int32_t getVideoWidth() const { return VideoWidth_; }
  void setVideoWidth(std::int32_t v) { VideoWidth_ = v; }
  std::int32_t getVideoHeight() const { return VideoHeight_; }
  void setVideoHeight(std::int32_t v) { VideoHeight_ = v; }
  std::string getVideoCompre() const { return VideoCompre_; }
  void setVideoCompre(std::string v) { VideoCompre_ = std::move(v); }
  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  LayoutId getLayout() const { return Layout_; }
  void setLayout(LayoutId v) { Layout_ = v; }
  LayoutId getVimoEncodedLayout() const { return VimoEncodedLayout_; }
  void setVimoEncodedLayout(LayoutId v) { VimoEncodedLayout_ = v; }
  std::int32_t getVimoEncodedNrChan() const { return VimoEncodedNrChan_; }
  void setVimoEncodedNrChan(std::int32_t v) { VimoEncodedNrChan_ = v; }
  std::string getMediaType() const { return MediaType_; }
  void setMediaType(std::string v) { MediaType_ = std::move(v); }
  std::string getFileType() const { return FileType_; }
  void setFileType(std::string v) { FileType_ = std::move(v); }
  std::string getChannelOrder() const { return ChannelOrder_; }
  void setChannelOrder(std::string v) { ChannelOrder_ = std::move(v); }
  const std::vector<std::string>& getCustomChanOrder() const { return CustomChanOrder_; }
  std::vector<std::string>& getCustomChanOrder() { return CustomChanOrder_; }
  void setCustomChanOrder(std::vector<std::string> v) { CustomChanOrder_ = std::move(v); }
  const std::vector<std::shared_ptr<File_info>>& getFiles() const { return Files_; }
  std::vector<std::shared_ptr<File_info>>& getFiles() { return Files_; }
  void setFiles(std::vector<std::shared_ptr<File_info>> v) { Files_ = std::move(v); }
  const PQ_TOC& getPQTocInfo() const { return PQTocInfo_; }
  PQ_TOC& getPQTocInfo() { return PQTocInfo_; }
  void setPQTocInfo(PQ_TOC v) { PQTocInfo_ = std::move(v); }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getEditLock() const { return EditLock_; }
  void setEditLock(std::int32_t v) { EditLock_ = v; }
  float getVideoFPS() const { return VideoFPS_; }
  void setVideoFPS(float v) { VideoFPS_ = v; }
  float getVideoTime_s() const { return VideoTime_s_; }
  void setVideoTime_s(float v) { VideoTime_s_ = v; }
  // Why a medium that cannot be read failed (state 4); empty otherwise, and
  // then not in the answer.
  std::string getFailureReason() const { return FailureReason_; }
  void setFailureReason(std::string v) { FailureReason_ = std::move(v); }
  // What a read medium does not take as its file holds it; not in the
  // answer when empty.
  const std::vector<std::string>& getWarnings() const { return Warnings_; }
  void setWarnings(std::vector<std::string> v) { Warnings_ = std::move(v); }
  // The objects of an ADM medium, beside the bed channels its files count
  // in NrChannels; not in the answer for other media (negative).
  std::int32_t getNrObjects() const { return NrObjects_; }
  void setNrObjects(std::int32_t v) { NrObjects_ = v; }

 private:
  std::int32_t VideoWidth_ = 0;
  std::int32_t VideoHeight_ = 0;
  std::string VideoCompre_;
  std::int32_t Id_ = 0;
  std::string Name_;
  LayoutId Layout_ = layoutMono;
  LayoutId VimoEncodedLayout_ = layoutMono;
  std::int32_t VimoEncodedNrChan_ = 0;
  std::string MediaType_;
  std::string FileType_;
  std::string ChannelOrder_;
  std::vector<std::string> CustomChanOrder_;
  std::vector<std::shared_ptr<File_info>> Files_;
  PQ_TOC PQTocInfo_;
  std::int32_t Status_ = 0;
  std::int32_t EditLock_ = 1;
  std::string FailureReason_;
  std::vector<std::string> Warnings_;
  std::int32_t NrObjects_ = -1;
  float VideoFPS_ = 0.0f;
  float VideoTime_s_ = 0.0f;
};

}  // namespace io::swagger::server::model
