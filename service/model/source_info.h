/*
 * Gathers all that is known about one source: its id and paths, its layout, and the lists of
 * elements, programmes, media and metadata. Callers fill it through setters or through the
 * non-const list getters, then toJsonString builds the text from the values held at that moment.
 * Nothing is cached, checked or locked, so a source used by several threads needs a lock outside
 * this class.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "service/model/metadata_kv.h"
#include "service/model/program_info.h"
#include "service/model/source_element_info.h"
#include "service/model/source_media_element_info.h"
#include "service/model/unused_models.h"

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// The full description of one source.
class Source_info {
 public:
  Source_info() = default;
  // Copies the lists entry by entry, but the entries share what they hold by pointer: the bed and
  // object settings of elements and the file records of media. A copy is therefore no independent
  // snapshot of those.
  Source_info(const Source_info&) = default;
  Source_info& operator=(const Source_info&) = default;
  virtual ~Source_info() = default;

  // LayoutsAllowed, Elements, Programs and Metadata only when not empty; Media always.
  std::string toJsonString() const;

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  // Returns a copy, so changing the result leaves the source as it was.
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::string getFolderBasePath() const { return FolderBasePath_; }
  void setFolderBasePath(std::string v) { FolderBasePath_ = std::move(v); }
  std::string getRelativePath() const { return RelativePath_; }
  void setRelativePath(std::string v) { RelativePath_ = std::move(v); }
  const std::vector<Source_element_info>& getElements() const { return Elements_; }
  // Gives the list itself for changes in place. Adding entries may move the storage, so references
  // to single elements must not be kept across a push_back.
  std::vector<Source_element_info>& getElements() { return Elements_; }
  void setElements(std::vector<Source_element_info> v) { Elements_ = std::move(v); }
  const std::vector<Group_info>& getGroups() const { return Groups_; }
  std::vector<Group_info>& getGroups() { return Groups_; }
  void setGroups(std::vector<Group_info> v) { Groups_ = std::move(v); }
  const std::vector<Program_info>& getPrograms() const { return Programs_; }
  std::vector<Program_info>& getPrograms() { return Programs_; }
  void setPrograms(std::vector<Program_info> v) { Programs_ = std::move(v); }
  LayoutId getLayout() const { return Layout_; }
  void setLayout(LayoutId v) { Layout_ = v; }
  const std::vector<LayoutId>& getLayoutsAllowed() const { return LayoutsAllowed_; }
  // The ids stay LayoutId values here and become numbers only when the answer is written.
  std::vector<LayoutId>& getLayoutsAllowed() { return LayoutsAllowed_; }
  void setLayoutsAllowed(std::vector<LayoutId> v) { LayoutsAllowed_ = std::move(v); }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getUpdatedCount() const { return UpdatedCount_; }
  // Stores the given count as it is; no setter in this class raises it.
  void setUpdatedCount(std::int32_t v) { UpdatedCount_ = v; }
  const std::vector<Source_media_element_info>& getMedia() const { return Media_; }
  std::vector<Source_media_element_info>& getMedia() { return Media_; }
  void setMedia(std::vector<Source_media_element_info> v) { Media_ = std::move(v); }
  const std::vector<Metadata_kv>& getMetadata() const { return Metadata_; }
  std::vector<Metadata_kv>& getMetadata() { return Metadata_; }
  void setMetadata(std::vector<Metadata_kv> v) { Metadata_ = std::move(v); }

 private:
  std::int32_t Id_ = 0;
  std::string Name_;
  std::string FolderBasePath_;
  std::string RelativePath_;
  std::vector<Source_element_info> Elements_;
  std::vector<Group_info> Groups_;
  std::vector<Program_info> Programs_;
  // A source whose layout was never set reports the number of layoutMono.
  LayoutId Layout_ = layoutMono;
  std::vector<LayoutId> LayoutsAllowed_;
  std::int32_t Status_ = 0;
  std::int32_t UpdatedCount_ = 0;
  std::vector<Source_media_element_info> Media_;
  std::vector<Metadata_kv> Metadata_;
};

}  // namespace io::swagger::server::model
