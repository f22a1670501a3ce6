/*
 * Gathers the server's status values for a polling client. The constructor supplies the build
 * stamp, the version starts from a literal, and the caller sets the counts, tool flags and change
 * lists before toJsonString is called. Nothing is measured here: the object holds and writes what
 * it was given.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace io::swagger::server::model {

// The status-poll answer: version, counts, tool presence and the sessions and
// sources that changed.
class Server_info {
 public:
  // The build date is this build's, as "Sep  9 2026 - 17:18:36".
  Server_info();
  // Copies duplicate both change lists, and since no move operations are generated, std::move on
  // the object copies too.
  Server_info(const Server_info&) = default;
  Server_info& operator=(const Server_info&) = default;
  virtual ~Server_info() = default;

  std::string toJsonString() const;

  std::string getServerVersion() const { return ServerVersion_; }
  void setServerVersion(std::string v) { ServerVersion_ = std::move(v); }
  std::string getServerBuiltDate() const { return ServerBuiltDate_; }
  void setServerBuiltDate(std::string v) { ServerBuiltDate_ = std::move(v); }
  std::int32_t getNr_users_logged_in() const { return Nr_users_logged_in_; }
  void setNr_users_logged_in(std::int32_t v) { Nr_users_logged_in_ = v; }
  std::int32_t getNr_sessions() const { return Nr_sessions_; }
  void setNr_sessions(std::int32_t v) { Nr_sessions_ = v; }
  std::int32_t getNr_encodings_in_progress() const { return Nr_encodings_in_progress_; }
  void setNr_encodings_in_progress(std::int32_t v) { Nr_encodings_in_progress_ = v; }
  double getCpu_usage() const { return Cpu_usage_; }
  void setCpu_usage(double v) { Cpu_usage_ = v; }
  // A bool here, but written as the number 1 or 0, not as JSON true or false.
  bool getMP4Box_Present() const { return MP4Box_Present_; }
  void setMP4Box_Present(bool v) { MP4Box_Present_ = v; }
  bool getFlac_Present() const { return Flac_Present_; }
  void setFlac_Present(bool v) { Flac_Present_ = v; }
  const std::vector<std::pair<std::int32_t, std::int32_t>>& getSessionsUpdated() const { return SessionsUpdated_; }
  // Pairs can be appended directly through this reference. Clearing the list also removes its key
  // from the next answer.
  std::vector<std::pair<std::int32_t, std::int32_t>>& getSessionsUpdated() { return SessionsUpdated_; }
  void setSessionsUpdated(std::vector<std::pair<std::int32_t, std::int32_t>> v) { SessionsUpdated_ = std::move(v); }
  const std::vector<std::pair<std::int32_t, std::int32_t>>& getSourcesUpdated() const { return SourcesUpdated_; }
  std::vector<std::pair<std::int32_t, std::int32_t>>& getSourcesUpdated() { return SourcesUpdated_; }
  void setSourcesUpdated(std::vector<std::pair<std::int32_t, std::int32_t>> v) { SourcesUpdated_ = std::move(v); }
  std::int32_t getNr_encodings_done() const { return Nr_encodings_done_; }
  void setNr_encodings_done(std::int32_t v) { Nr_encodings_done_ = v; }

 private:
  // Stays in force until setServerVersion is called.
  std::string ServerVersion_ = "2.3.0";
  // Has no initialiser because the constructor composes it from the build date and time.
  std::string ServerBuiltDate_;
  std::int32_t Nr_users_logged_in_ = 0;
  std::int32_t Nr_sessions_ = 0;
  std::int32_t Nr_encodings_in_progress_ = 0;
  double Cpu_usage_ = 0.0;
  bool MP4Box_Present_ = false;
  bool Flac_Present_ = false;
  // Both pair lists start empty, so a fresh object writes neither of their keys.
  std::vector<std::pair<std::int32_t, std::int32_t>> SessionsUpdated_;
  std::vector<std::pair<std::int32_t, std::int32_t>> SourcesUpdated_;
  std::int32_t Nr_encodings_done_ = 0;
};

}  // namespace io::swagger::server::model
