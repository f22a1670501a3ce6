#include "service/core/upload_names.h"

#include "service/core/process_runner.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

std::string safeUploadName(const std::string& name) {
  const auto cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last.size() > 255 || last.front() == '.') return {};
  for (const char c : last) {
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
