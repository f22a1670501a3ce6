#pragma once
// Routing of records to loggers: rules by namespace prefix and minimum level,
// tried in order, with a default logger when none matches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/io/log/logger.h"

namespace vimo::log2 {

struct Rule {
  std::vector<std::string> prefix;
  int32_t min_level = 0;
  std::shared_ptr<Logger> logger;  // may be null: matching records write nothing
  bool descendants = false;        // whether paths longer than the prefix match

  [[nodiscard]] bool matches(const std::vector<std::string>& path, int32_t level) const;
};

struct Config {
  std::vector<Rule> rules;
  std::shared_ptr<Logger> default_logger;
  std::vector<std::string> path;  // of a record opened while none is open
  int32_t level = 0;
  std::string directory;  // fallback of Context::directory

  // The first matching rule's logger (even a null one), else the default.
  std::shared_ptr<Logger> find_logger(const std::vector<std::string>& path, int32_t level) const;

  // The same routing with every distinct logger replaced by its follow-on
  // number `n` (one clone per logger, shared by the rules that shared it).
  // The directory text is not carried over.
  Config clone_for_thread(uint64_t n) const;
};

}  // namespace vimo::log2
