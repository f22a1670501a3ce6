#include "service/core/channel_label_lookup.h"

#include <map>
#include <utility>

namespace {

const std::map<std::string, std::int32_t>& labelIds() {
  // Built once on first use (thread-safe static); a repeated label keeps its first id.
  static const std::map<std::string, std::int32_t> table = [] {
    const std::pair<const char*, std::int32_t> entries[] = {
        {"L", 0},   {"R", 2},    {"C", 1},    {"LFE", 8},  {"Ls", 3},   {"Rs", 4},   {"Ls(s)", 3}, {"Rs(s)", 4},
        {"Lss", 3}, {"Rss", 4},  {"Lb", 5},   {"Rb", 7},   {"Lsr", 5},  {"Rsr", 7},  {"HL", 9},    {"HR", 11},
        {"HC", 10}, {"HLs", 12}, {"HRs", 13}, {"T", 17},   {"Lw", 23},  {"Rw", 24},  {"TLs", 27},  {"TRs", 28},
        {"TL", 27}, {"TR", 28},  {"Ltf", 9},  {"Rtf", 11}, {"Ltm", 27}, {"Rtm", 28}, {"Ltr", 12},  {"Rtr", 13},
        {"Low", 0}, {"High", 1}, {"low", 0},  {"high", 1}, {"Cs", 6},   {"HLb", 14}, {"HRb", 16},  {"HCs", 15},
        {"LC", 21}, {"RC", 22},  {"BL", 18},  {"BR", 20},  {"BC", 19},  {"LFE", 8},  {"LFE1", 8},  {"LFE2", 32},
    };
    std::map<std::string, std::int32_t> map;
    for (const auto& [label, id] : entries) map.emplace(label, id);
    return map;
  }();
  return table;
}

}  // namespace

std::int32_t channelIdFromLabel(const std::string& label) {
  const auto& table = labelIds();
  const auto found = table.find(label);
  return found == table.end() ? -1 : found->second;
}
