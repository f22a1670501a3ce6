#pragma once
// The record-writing side of the log library: records, the abstract logger and
// the attribute interface through which a record gets its typed leaves.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vimo::log2 {

class Context;
class Logger;

// One open record. Destroying it closes it on its context (innermost first:
// callers scope their records).
struct Record {
  Record(std::vector<std::string> path, int32_t level, Context* context, Logger* logger)
      : path(std::move(path)), level(level), context(context), logger(logger) {}
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // True when something is written for this record: test it before preparing
  // output that only matters then.
  [[nodiscard]] bool active() const;

  std::vector<std::string> path;
  int32_t level;
  Context* context;  // not owned
  Logger* logger;    // not owned; null when no logger applies
};

// Adds typed leaves "(key:value)" to the record being begun. Integer overloads
// come in pairs of distinct types so that every standard integer type has an
// exact match; all print their full value in decimal.
class AttributeLogger {
 public:
  virtual ~AttributeLogger() = default;
  virtual AttributeLogger& put(const std::string& key, unsigned long long value) = 0;
  virtual AttributeLogger& put(const std::string& key, long long value) = 0;
  virtual AttributeLogger& put(const std::string& key, unsigned int value) = 0;
  virtual AttributeLogger& put(const std::string& key, int value) = 0;
  virtual AttributeLogger& put(const std::string& key, bool value) = 0;    // 1 or 0
  virtual AttributeLogger& put(const std::string& key, double value) = 0;  // like %g
  virtual AttributeLogger& put(const std::string& key, float value) = 0;   // as double
  virtual AttributeLogger& put(const std::string& key, long value) = 0;
  virtual AttributeLogger& put(const std::string& key, char value) = 0;  // NUL gives ""
  virtual AttributeLogger& put(const std::string& key, unsigned long value) = 0;
  virtual AttributeLogger& put(const std::string& key, const char* value) = 0;  // null gives ""
  virtual AttributeLogger& put(const std::string& key, const std::string& value) = 0;
  virtual AttributeLogger& put(const std::string& key) = 0;  // key only: "(key:)"
};

using Attributes = std::function<void(AttributeLogger&)>;

class Logger {
 public:
  virtual ~Logger() = default;
  [[nodiscard]] virtual bool enabled() const = 0;
  std::unique_ptr<Record> make_record(const std::vector<std::string>& path, int32_t level, Context* context);
  // A new logger of the same kind on follow-on output number `index`.
  virtual std::shared_ptr<Logger> next(uint64_t index) const = 0;
  virtual void begin(Record& record, const std::string& name, const Attributes& attributes) = 0;
  // Closes the innermost record open on this logger.
  virtual void end(Record& record) = 0;
  [[nodiscard]] virtual std::optional<std::string> directory() const = 0;
};

// The text unchanged, through a per-thread string stream (keys and string
// attributes of records).
std::string to_string(const std::string& text);

}  // namespace vimo::log2
