#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "service/model/file_info.h"

namespace io::swagger::server::model {

// The answer of a local folder scan: the folder, its alias and the files found.
class Local_file_info {
 public:
  Local_file_info() = default;
  Local_file_info(const Local_file_info&) = default;
  Local_file_info& operator=(const Local_file_info&) = default;
  virtual ~Local_file_info() = default;

  // The folder path is written with every backslash turned into a slash.
  std::string toJsonString() const;

  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getNrFiles() const { return NrFiles_; }
  void setNrFiles(std::int32_t v) { NrFiles_ = v; }
  std::string getFolderPath() const { return FolderPath_; }
  void setFolderPath(std::string v) { FolderPath_ = std::move(v); }
  std::string getFolderAlias() const { return FolderAlias_; }
  void setFolderAlias(std::string v) { FolderAlias_ = std::move(v); }
  const std::vector<std::shared_ptr<File_info>>& getFileInfos() const { return FileInfos_; }
  std::vector<std::shared_ptr<File_info>>& getFileInfos() { return FileInfos_; }
  void setFileInfos(std::vector<std::shared_ptr<File_info>> v) { FileInfos_ = std::move(v); }

 private:
  std::int32_t Status_ = 0;
  std::int32_t NrFiles_ = 0;
  std::string FolderPath_;
  std::string FolderAlias_;
  std::vector<std::shared_ptr<File_info>> FileInfos_;
};

}  // namespace io::swagger::server::model
