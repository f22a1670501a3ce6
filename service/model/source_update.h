/*
 * Holds a smaller view of a source than Source_info: its id, status, change counter, elements and
 * programmes, without paths, media or metadata. The object is filled by its setters and written by
 * toJsonString; it keeps no link to a Source_info, so later changes there must be set here again.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "service/model/program_info.h"
#include "service/model/source_element_info.h"

namespace io::swagger::server::model {

// A source's elements and programmes with its status and change counter.
class Source_update {
 public:
  Source_update() = default;
  // Copied elements still share their bed and object settings with the originals.
  Source_update(const Source_update&) = default;
  Source_update& operator=(const Source_update&) = default;
  virtual ~Source_update() = default;

  // Carries "Status" first and again last, with the same value.
  std::string toJsonString() const;

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  const std::vector<Source_element_info>& getElements() const { return Elements_; }
  std::vector<Source_element_info>& getElements() { return Elements_; }
  // Takes the list by value, so a caller that passes it with std::move hands over the storage
  // without copying the elements.
  void setElements(std::vector<Source_element_info> v) { Elements_ = std::move(v); }
  const std::vector<Program_info>& getPrograms() const { return Programs_; }
  std::vector<Program_info>& getPrograms() { return Programs_; }
  void setPrograms(std::vector<Program_info> v) { Programs_ = std::move(v); }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getUpdatedCount() const { return UpdatedCount_; }
  void setUpdatedCount(std::int32_t v) { UpdatedCount_ = v; }

 private:
  std::int32_t Id_ = 0;
  std::vector<Source_element_info> Elements_;
  std::vector<Program_info> Programs_;
  std::int32_t Status_ = 0;
  std::int32_t UpdatedCount_ = 0;
};

}  // namespace io::swagger::server::model
