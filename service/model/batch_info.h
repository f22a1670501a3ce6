#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// One batch of sessions, or a folder alias (Name the alias, FolderPath its folder).
class Batch_info {
 public:
  Batch_info() = default;
  Batch_info(const Batch_info&) = default;
  Batch_info& operator=(const Batch_info&) = default;
  virtual ~Batch_info() = default;

  std::string toJsonString() const;

  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::string getFolderPath() const { return FolderPath_; }
  void setFolderPath(std::string v) { FolderPath_ = std::move(v); }
  std::int32_t getNrSources() const { return NrSources_; }
  void setNrSources(std::int32_t v) { NrSources_ = v; }

 private:
  std::string Name_;
  std::string FolderPath_;
  std::int32_t NrSources_ = 0;
};

}  // namespace io::swagger::server::model
