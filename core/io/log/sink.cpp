#include "core/io/log/sink.h"

#include "core/io/fs/path.h"

namespace vimo::log2::sink {

std::string compose_path(const std::string& stem, const std::string& index, const std::string& extension) {
  std::string joined;
  for (const std::string* part : {&stem, &index, &extension}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += '.';
    joined += *part;
  }
  return fs::to_forward_slashes(joined);
}

namespace {

std::string stem_of(const std::string& path) {
  const auto dot = fs::extension_position(path);
  return fs::to_forward_slashes(dot ? path.substr(0, *dot) : path);
}

std::string extension_of(const std::string& path) {
  const auto dot = fs::extension_position(path);
  return dot ? path.substr(*dot + 1) : std::string();
}

}  // namespace

File::File(const std::string& path) : File(stem_of(path), std::string(), extension_of(path)) {}

File::File(std::string stem, const std::string& index, std::string extension)
    : stem_(std::move(stem)),
      extension_(std::move(extension)),
      path_(compose_path(stem_, index, extension_)),
      stream_(path_, std::ios::out | std::ios::trunc) {}

std::unique_ptr<ISink> File::next(uint64_t index) const {
  return std::make_unique<File>(stem_, std::to_string(index), extension_);
}

std::optional<std::string> File::directory() const { return fs::parent_path(fs::to_forward_slashes(stem_)); }

}  // namespace vimo::log2::sink
