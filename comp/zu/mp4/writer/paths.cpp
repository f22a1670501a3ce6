/*
 * Converts between UTF-8 strings and filesystem paths, splits off names and directories, and
 * prepares output directories. Both '/' and '\' count as separators throughout.
 */
#include "comp/zu/mp4/writer/paths.h"

#include <system_error>

namespace vimo::zu::mp4::writer {
namespace {

std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::filesystem::path utf8_path(const std::string& utf8) {
  std::string text = utf8;
  for (char& c : text)
    if (c == '\\') c = '/';
  // The char8_t string marks the bytes as UTF-8, whatever the platform's narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string file_name_part(const std::string& path) {
  const std::size_t at = last_separator(path);
  // A path that ends in a separator gives an empty name.
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string directory_part(const std::string& path) {
  const std::size_t at = last_separator(path);
  if (at == std::string::npos) return {};
  // Keeps the separator at first so that a root survives the trimming: "/a" gives "/", while
  // "a//b" gives "a".
  std::string dir = path.substr(0, at + 1);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(utf8_path(path), ec);
}

vimo_ReturnCode_t prepare_directory(const std::string& directory) {
  if (directory.empty()) return VIMO_RC_OK;
  const std::filesystem::path dir = utf8_path(directory);
  std::error_code ec;
  // `ec` is not examined here: a missing directory shows in the status and goes on to be created.
  const std::filesystem::file_status status = std::filesystem::status(dir, ec);
  if (std::filesystem::is_directory(status)) return VIMO_RC_OK;
  // Something other than a directory already has this name.
  if (std::filesystem::exists(status)) return VIMO_ZU_V1_MP4_RC_CANNOT_CREATE_DIRECTORY;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return VIMO_ZU_V1_MP4_RC_CANNOT_CREATE_DIRECTORY;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::writer
