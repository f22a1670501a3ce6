#include "core/io/log/logger.h"

#include "core/io/log/context.h"
#include "core/io/naft/thread_format.h"

namespace vimo::log2 {

Record::~Record() {
  if (context != nullptr) context->close(*this);
}

bool Record::active() const { return logger != nullptr && logger->enabled(); }

std::unique_ptr<Record> Logger::make_record(const std::vector<std::string>& path, int32_t level, Context* context) {
  return std::make_unique<Record>(path, level, context, this);
}

namespace {
struct TextTag {};
}  // namespace

std::string to_string(const std::string& text) { return naft::format_in_thread_stream<TextTag>(text); }

}  // namespace vimo::log2
