/*
 * Reduces client file names to a usable last component or extension, reads the upload size limit,
 * and names and clears half-written uploads. uploadPartialPath and isUploadPartialName must agree
 * on the leading dot and the ".part" ending, because the cleanup recognises leftovers by that name
 * and by being regular files. removeUploadLeftovers walks the user folders, then each one's
 * Sources folder, then one level of S_ folders, and adds up the counts on the way back. A
 * directory error ends the walk of that folder without an exception.
 */
#include "service/core/upload_names.h"

#include "service/core/process_runner.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

std::string safeUploadName(const std::string& name) {
  const auto cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last.size() > 255 || last.front() == '.') return {};
  for (const char c : last) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes from 0x80
    // up.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0 && c != ' ' && c != '.' && c != '-' && c != '_') return {};
  }
  return last;
}

std::string uploadNameExtension(const std::string& name) {
  const auto cut = name.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  const auto dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string extension = last.substr(dot);
  // 17 is the dot plus 16 characters; a lone dot, as in "x.", is too short.
  if (extension.size() < 2 || extension.size() > 17) return {};
  for (std::size_t i = 1; i < extension.size(); ++i) {
    const auto u = static_cast<unsigned char>(extension[i]);
    if (u >= 0x80 || std::isalnum(u) == 0) return {};
  }
  return extension;
}

std::uint64_t maxUploadBytes() {
  constexpr std::uint64_t fallback = std::uint64_t(16) << 30;
  const char* setting = std::getenv("VES_MAX_UPLOAD_BYTES");
  if (setting == nullptr) return fallback;
  const std::string text(setting);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12k" parses as 12 but stops before the k, so the end check refuses it; a number too big for
  // 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return fallback;
  return value;
}

std::string folderOfPath(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(0, cut);
}

int openFolderOnServer(const std::string& path) {
  runCommandLine({"xdg-open", folderOfPath(path)});
  return 0;
}

std::string uploadPartialPath(const std::string& finalPath) {
  const fs::path final(finalPath);
  // 1 + 240 + 5 makes at most 246 bytes, so even a 255-byte final name gives a partial name below
  // 255.
  return (final.parent_path() / ("." + final.filename().string().substr(0, 240) + ".part")).string();
}

namespace {

bool isFolderNotLink(const fs::path& path) {
  // symlink_status looks at the link itself, so a link to a folder does not count as one; a failed
  // lookup gives false too.
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool isUploadPartialName(const std::string& name) {
  constexpr std::string_view suffix = ".part";
  return name.size() > 1 + suffix.size() && name.front() == '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes the partial files directly inside `folder` and, when `intoSources`,
// inside its source folders.
int removePartialsIn(const fs::path& folder, bool intoSources) {
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (intoSources && name.rfind("S_", 0) == 0 && isFolderNotLink(it->path())) {
      // Passing false ends the descent here: a folder inside S_3 is not entered.
      removed += removePartialsIn(it->path(), false);
      continue;
    }
    std::error_code kind;
    if (!isUploadPartialName(name) || it->symlink_status(kind).type() != fs::file_type::regular) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

}  // namespace

int removeUploadLeftovers(const std::string& publicDir) {
  if (publicDir.empty()) return 0;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(publicDir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("usr_", 0) != 0 || !isFolderNotLink(it->path())) continue;
    const fs::path sources = it->path() / "Sources";
    if (isFolderNotLink(sources)) removed += removePartialsIn(sources, true);
  }
  return removed;
}
