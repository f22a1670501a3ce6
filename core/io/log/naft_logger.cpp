#include "core/io/log/naft_logger.h"

#include "core/io/log/level.h"
#include "core/io/naft/text.h"
#include "core/io/naft/thread_format.h"

namespace vimo::log2 {

namespace {

// Tags of the per-thread formatting streams, one per value kind.
struct U64 {};
struct I64 {};
struct U32 {};
struct I32 {};
struct Bool {};
struct F64 {};
struct F32 {};
struct Long {};
struct Char {};
struct ULong {};
struct CString {};

}  // namespace

class Naft::AttrLogger : public AttributeLogger {
 public:
  explicit AttrLogger(naft::Scope& scope) : scope_(scope) {}

  AttributeLogger& put(const std::string& key, unsigned long long v) override { return leaf_<U64>(key, v); }
  AttributeLogger& put(const std::string& key, long long v) override { return leaf_<I64>(key, v); }
  AttributeLogger& put(const std::string& key, unsigned int v) override { return leaf_<U32>(key, v); }
  AttributeLogger& put(const std::string& key, int v) override { return leaf_<I32>(key, v); }
  AttributeLogger& put(const std::string& key, bool v) override { return leaf_<Bool>(key, v); }
  AttributeLogger& put(const std::string& key, double v) override { return leaf_<F64>(key, v); }
  AttributeLogger& put(const std::string& key, float v) override { return leaf_<F32>(key, static_cast<double>(v)); }
  AttributeLogger& put(const std::string& key, long v) override { return leaf_<Long>(key, v); }
  AttributeLogger& put(const std::string& key, char v) override {
    // A NUL character would put a NUL byte into the text: it prints as "".
    return v == '\0' ? write_(key, std::string()) : leaf_<Char>(key, v);
  }
  AttributeLogger& put(const std::string& key, unsigned long v) override { return leaf_<ULong>(key, v); }
  AttributeLogger& put(const std::string& key, const char* v) override {
    return leaf_<CString>(key, v != nullptr ? v : "");
  }
  AttributeLogger& put(const std::string& key, const std::string& v) override { return write_(key, to_string(v)); }
  AttributeLogger& put(const std::string& key) override { return write_(key, std::string()); }

 private:
  template <typename Kind, typename T>
  AttributeLogger& leaf_(const std::string& key, const T& value) {
    return write_(key, naft::format_in_thread_stream<Kind>(value));
  }
  AttributeLogger& write_(const std::string& key, const std::string& value) {
    write_leaf(scope_, key, value);
    return *this;
  }

  naft::Scope& scope_;
};

void write_leaf(naft::Scope& scope, const std::string& key, const std::string& value) {
  scope.write_key_value(to_string(key), value, false, nullptr);
}

Naft::Naft(std::unique_ptr<ISink> sink, uint64_t header) : sink_(std::move(sink)), header_(header) {}

Naft::~Naft() {
  while (!nodes_.empty()) nodes_.pop_back();
}

std::shared_ptr<Logger> Naft::next(uint64_t index) const { return make(sink_->next(index), header_); }

void Naft::begin(Record& record, const std::string& name, const Attributes& attributes) {
  naft::Scope node = [&] {
    if (nodes_.empty()) {
      naft::Writer writer(sink_->stream(), true);
      return writer.root.open_member(name, true);
    }
    return nodes_.back().open_member(name, true);
  }();
  if (header_ != 0) {
    node.write_key_value(to_string("level"), level_name(record.level), false, nullptr);
    node.write_key_value(to_string("namespace"), to_string(join(record.path, "::")), false, nullptr);
  }
  if (attributes) {
    AttrLogger attribute_logger(node);
    attributes(attribute_logger);
  }
  nodes_.push_back(std::move(node));
}

void Naft::end(Record&) {
  if (nodes_.empty()) return;
  nodes_.back().close();
  nodes_.pop_back();
}

}  // namespace vimo::log2
