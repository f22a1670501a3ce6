#pragma once
// Where a logger's text goes: the sink interface and the file sink, which
// opens numbered follow-on files ("run.log", "run.1.log", ...) for further
// threads.

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace vimo::log2 {

class ISink {
 public:
  virtual ~ISink() = default;
  virtual std::ostream& stream() = 0;
  // Whether the output is usable.
  [[nodiscard]] virtual bool good() const = 0;
  // A new sink of the same kind for follow-on output number `index`.
  virtual std::unique_ptr<ISink> next(uint64_t index) const = 0;
  [[nodiscard]] virtual std::optional<std::string> directory() const { return std::nullopt; }
};

namespace sink {

// Stem, index text and extension, the empty ones left out, joined with "."
// and with every '\' turned into '/'.
std::string compose_path(const std::string& stem, const std::string& index, const std::string& extension);

class File : public ISink {
 public:
  // Splits the path at its extension and opens it (existing content is
  // discarded). A file that cannot be opened leaves good() false.
  explicit File(const std::string& path);
  File(std::string stem, const std::string& index, std::string extension);

  std::ostream& stream() override { return stream_; }
  [[nodiscard]] bool good() const override { return stream_.good(); }
  std::unique_ptr<ISink> next(uint64_t index) const override;
  // The folder of the file: "" for a bare file name.
  [[nodiscard]] std::optional<std::string> directory() const override;

  const std::string& path() const { return path_; }

 private:
  std::string stem_;
  std::string extension_;
  std::string path_;
  std::ofstream stream_;
};

}  // namespace sink
}  // namespace vimo::log2
