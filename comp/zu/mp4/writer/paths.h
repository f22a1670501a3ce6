#pragma once
// Output paths of the writers: UTF-8 text in which '/' and '\' both separate
// elements.

#include <filesystem>
#include <string>

#include "core/std/return_code.h"

namespace vimo::zu::mp4::writer {

std::filesystem::path utf8_path(const std::string& utf8);
std::string path_utf8(const std::filesystem::path& path);

// The text after the last separator.
std::string file_name_part(const std::string& path);
// The text before the file name part without trailing separators ("" for
// none; "/" for a file in the root).
std::string directory_part(const std::string& path);
bool is_directory(const std::string& path);

// Makes sure `directory` ("" for the current one) exists as a directory,
// creating it with its parents: 126 when it cannot, or names something else.
vimo_ReturnCode_t prepare_directory(const std::string& directory);

}  // namespace vimo::zu::mp4::writer
