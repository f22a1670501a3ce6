/*
 * Picks a record's logger by trying the rules in order, and copies a whole routing for a further
 * thread by asking each logger for its follow-on.
 */
#include "core/io/log/config.h"

#include <map>

namespace vimo::log2 {

bool Rule::matches(const std::vector<std::string>& path, int32_t level) const {
  if (level < min_level) return false;
  // Must come before the loop, which indexes path up to prefix.size() - 1.
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return path.size() == prefix.size() || descendants;
}

std::shared_ptr<Logger> Config::find_logger(const std::vector<std::string>& record_path, int32_t record_level) const {
  for (const Rule& rule : rules) {
    if (rule.matches(record_path, record_level)) return rule.logger;
  }
  return default_logger;
}

Config Config::clone_for_thread(uint64_t n) const {
  // Keyed by the source's address, so next(n) runs once per logger and rules that shared one still
  // share its clone.
  std::map<const Logger*, std::shared_ptr<Logger>> clones;
  auto clone = [&](const std::shared_ptr<Logger>& logger) -> std::shared_ptr<Logger> {
    if (!logger) return nullptr;
    auto [it, inserted] = clones.try_emplace(logger.get());
    if (inserted) it->second = logger->next(n);
    return it->second;
  };
  Config out;
  for (const Rule& rule : rules)
    out.rules.push_back(Rule{rule.prefix, rule.min_level, clone(rule.logger), rule.descendants});
  out.default_logger = clone(default_logger);
  out.path = path;
  out.level = level;
  return out;
}

}  // namespace vimo::log2
