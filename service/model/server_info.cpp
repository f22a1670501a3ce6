/*
 * Writes the status-poll answer and fills in the build stamp when an object is created.
 */
#include "service/model/server_info.h"

#include "core/std/build_stamp.h"
#include "service/json/answer_text.h"

namespace io::swagger::server::model {

namespace {

// The pairs (1,5) and (2,7) give "[ [1,5],[2,7] ]". The commas go before every pair but the first.
std::string pairList(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
  std::string out = "[ ";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ",";
    out += '[';
    out += std::to_string(pairs[i].first);
    out += ',';
    out += std::to_string(pairs[i].second);
    out += ']';
  }
  out += " ]";
  return out;
}

}  // namespace

Server_info::Server_info() : ServerBuiltDate_(std::string(vimo::build_date()) + " - " + vimo::build_time()) {}

std::string Server_info::toJsonString() const {
  // A named builder, because the two change lists are added conditionally between the fixed keys.
  answer_text a;
  a.text("ServerVersion", ServerVersion_)
      .text("ServerBuiltDate", ServerBuiltDate_)
      .integer("Nr_users_logged_in", Nr_users_logged_in_)
      .integer("Nr_sessions", Nr_sessions_)
      .integer("Nr_encodings_in_progress", Nr_encodings_in_progress_)
      .number("Cpu_usage", Cpu_usage_)
      .integer("MP4Box_Present", MP4Box_Present_ ? 1 : 0)
      .integer("Flac_Present", Flac_Present_ ? 1 : 0);
  // With no changes the key is left out entirely, so a client has to accept its absence.
  if (!SessionsUpdated_.empty()) a.raw("SessionsUpdated", pairList(SessionsUpdated_));
  if (!SourcesUpdated_.empty()) a.raw("SourcesUpdated", pairList(SourcesUpdated_));
  a.integer("Nr_encodings_done", Nr_encodings_done_);
  return a.str();
}

}  // namespace io::swagger::server::model
