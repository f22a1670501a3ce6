/*
 * Turns the text of a channel label into its number through one constant table. The table is built
 * on the first lookup and only read afterwards, so lookups from several threads need no lock.
 * Spellings of the same speaker are separate rows with the same id.
 */
#include "service/core/channel_label_lookup.h"

#include "service/tables/layout_channels.h"

#include <map>
#include <utility>

namespace {

// The returned reference stays valid, as the table is a static that lives on after the call.
const std::map<std::string, std::int32_t>& labelIds() {
  // Built once on first use (thread-safe static); a repeated label keeps its first id.
  // "Low" and "High" name the two files of a dual WAV set (0 and 1), not channels.
  static const std::map<std::string, std::int32_t> table = [] {
    const std::pair<const char*, channel_id> entries[] = {
        {"L", channelL},       {"R", channelR},        {"C", channelC},       {"LFE", channelLfe},
        {"Ls", channelLs},     {"Rs", channelRs},      {"Ls(s)", channelLs},  {"Rs(s)", channelRs},
        {"Lss", channelLs},    {"Rss", channelRs},     {"Lb", channelLb},     {"Rb", channelRb},
        {"Lsr", channelLb},    {"Rsr", channelRb},     {"HL", channelHL},     {"HR", channelHR},
        {"HC", channelHC},     {"HLs", channelHLs},    {"HRs", channelHRs},   {"T", channelT},
        {"Lw", channelLw},     {"Rw", channelRw},      {"TLs", channelTL},    {"TRs", channelTR},
        {"TL", channelTL},     {"TR", channelTR},      {"Ltf", channelHL},    {"Rtf", channelHR},
        {"Ltm", channelTL},    {"Rtm", channelTR},     {"Ltr", channelHLs},   {"Rtr", channelHRs},
        {"Low", channelAt(0)}, {"High", channelAt(1)}, {"low", channelAt(0)}, {"high", channelAt(1)},
        {"Cs", channelCs},     {"HLb", channelHLb},    {"HRb", channelHRb},   {"HCs", channelHCs},
        {"LC", channelLC},     {"RC", channelRC},      {"BL", channelBL},     {"BR", channelBR},
        {"BC", channelBC},     {"LFE", channelLfe},    {"LFE1", channelLfe},  {"LFE2", channelLfe2},
    };
    std::map<std::string, std::int32_t> map;
    // emplace leaves an existing key alone, so of two rows with one label the first counts. "LFE"
    // stands in the list twice with the same id, which makes its second row harmless.
    for (const auto& [label, id] : entries) map.emplace(label, channelNumber(id));
    return map;
  }();
  return table;
}

}  // namespace

std::int32_t channelIdFromLabel(const std::string& label) {
  const auto& table = labelIds();
  const auto found = table.find(label);
  // A miss needs -1 because 0 is a real result: "low" gives 0. The match is exact, so "LOW" and "L
  // " with a trailing blank both miss.
  return found == table.end() ? -1 : found->second;
}
