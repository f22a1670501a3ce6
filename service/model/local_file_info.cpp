/*
 * Writes a folder scan answer as JSON text, with the text of each file record nested in the
 * FileInfos array.
 */
#include "service/model/local_file_info.h"

#include <algorithm>

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Local_file_info::toJsonString() const {
  // Changes a copy, so getFolderPath() still returns the path as it was set.
  std::string folder = FolderPath_;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return answer_text()
      .integer("Status", Status_)
      .integer("NrFiles", NrFiles_)
      .text("FolderPath", folder)
      .text("FolderAlias", FolderAlias_)
      .rawArray("FileInfos", fileTexts(FileInfos_))
      .str();
}

}  // namespace io::swagger::server::model
