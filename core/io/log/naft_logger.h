#pragma once
// The logger that writes each record as one NAFT node: the record's name in
// brackets, its level and namespace leaves (header option) and its attributes
// on the node's line; records opened while another is open become children.

#include <cstdint>
#include <deque>
#include <memory>

#include "core/io/log/logger.h"
#include "core/io/log/sink.h"
#include "core/io/naft/writer.h"

namespace vimo::log2 {

// One attribute leaf "(key:value)" of a record's node: the key through the
// text conversion of keys, no line break, no decoration.
void write_leaf(naft::Scope& scope, const std::string& key, const std::string& value);

class Naft : public Logger {
 public:
  // `header` != 0 starts every record with "(level:...)(namespace:...)".
  Naft(std::unique_ptr<ISink> sink, uint64_t header);
  // Closes the records still open, innermost first, then releases the sink.
  ~Naft() override;

  static std::shared_ptr<Naft> make(std::unique_ptr<ISink> sink, uint64_t header) {
    return std::make_shared<Naft>(std::move(sink), header);
  }

  [[nodiscard]] bool enabled() const override { return true; }
  std::shared_ptr<Logger> next(uint64_t index) const override;
  void begin(Record& record, const std::string& name, const Attributes& attributes) override;
  void end(Record& record) override;
  [[nodiscard]] std::optional<std::string> directory() const override { return sink_->directory(); }

  class AttrLogger;

 private:
  std::unique_ptr<ISink> sink_;
  uint64_t header_;
  std::deque<naft::Scope> nodes_;  // one per open record, innermost last
};

}  // namespace vimo::log2
