#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace io::swagger::server::api {

// How an upload body arrived and where it went: the framing of the request
// (chunked transfer, decoded by the HTTP library, or "Content-Length"), a
// multipart/form-data wrapping (whose single part's content alone is
// stored; its part header may name the file), and the bytes written.
// Bodies stream to the target file piece by piece: nothing is held whole.
// The library hands the body over in pieces of a few KiB; they are gathered
// into writes of `writeBytes`, so that a large upload costs a write call per
// quarter MiB rather than one per piece.
class upload_reception {
 public:
  // Outcomes of `receive`.
  enum class outcome {
    complete,     // every byte written
    noLength,     // neither chunked nor a positive "Content-Length": 400
    tooLarge,     // above the upload limit: 413
    empty,        // nothing arrived: 400
    openFailed,   // the target could not be created: 500
    writeFailed,  // a write failed: 500
    incomplete,   // the client stopped early or sent a broken body
    refused,      // `prepare` gave no path
  };

  // Reads the framing headers. `limit` is the largest body accepted.
  upload_reception(const httplib::Request& request, std::uint64_t limit);
  ~upload_reception();

  upload_reception(const upload_reception&) = delete;
  upload_reception& operator=(const upload_reception&) = delete;

  bool chunked() const { return chunked_; }
  bool multipart() const { return multipart_; }
  // The announced body length (0 for chunked framing).
  std::int64_t contentLength() const { return contentLength_; }
  // Whether the framing allows a reception: chunked, or a positive length
  // within the limit. Otherwise `precheck` says why.
  outcome precheck() const;

  // Receives the body. `prepare` is called once, before the first byte is
  // written, with the file name a multipart part header gave (empty when
  // none) and returns the target path (empty: refused).
  outcome handlePostBody(const httplib::ContentReader& reader,
                         const std::function<std::string(const std::string& partFileName)>& prepare);

  // Appends one piece of the body to the target; false stops the reception.
  bool handleChunkData(const char* data, std::size_t length);

  const std::string& path() const { return path_; }

  // The size of the writes the pieces are gathered into.
  static constexpr std::size_t writeBytes = 256 * 1024;

  // The status and text a failed outcome answers.
  static int statusOf(outcome result);
  static const char* textOf(outcome result, bool chunked);

 private:
  bool open(const std::string& partFileName);
  // Writes the gathered bytes; false (and writeFailed) when the disk refuses.
  bool flush();
  // Flushes and closes the target, syncing it first when `sync`; false
  // when any of that fails.
  bool close(bool sync);

  const httplib::Request& request_;
  std::uint64_t limit_;
  bool chunked_ = false;
  bool multipart_ = false;
  std::int64_t contentLength_ = 0;
  std::function<std::string(const std::string&)> prepare_;
  std::string path_;
  int fd_ = -1;
  // Gathered bytes not yet written: allocated once, when the target opens.
  std::unique_ptr<char[]> gathered_;
  std::size_t gatheredBytes_ = 0;
  std::uint64_t written_ = 0;
  outcome failure_ = outcome::complete;
  int parts_ = 0;
};

}  // namespace io::swagger::server::api
