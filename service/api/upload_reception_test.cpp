#include "service/api/upload_reception.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_upload_reception_test {

// A body of `size` bytes that no shifted or repeated stretch of itself matches.
std::string bodyOf(std::size_t size) {
  std::string body(size, '\0');
  std::uint32_t x = 12345u;
  for (char& c : body) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return body;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Receives `body` as the library would hand it over, in pieces of `piece`
// bytes, into `path`.
upload_reception::outcome receive(const std::string& body, std::size_t piece, const std::string& path,
                                  std::uint64_t limit = 1u << 30) {
  httplib::Request request;
  request.set_header("Content-Length", std::to_string(body.size()));
  upload_reception reception(request, limit);
  httplib::ContentReader reader(
      [&](const httplib::ContentReceiver& receiver) {
        for (std::size_t at = 0; at < body.size(); at += piece)
          if (!receiver(body.data() + at, std::min(piece, body.size() - at))) return false;
        return true;
      },
      nullptr);
  return reception.handlePostBody(reader, [&path](const std::string&) { return path; });
}

// Whatever the pieces' size against the gathering buffer's (smaller, one
// byte short, equal, larger, a piece ending past a full buffer), the file
// holds the body byte for byte, the last partly filled write included.
TEST(UploadReception, PiecesOfAnySizeReachTheFileWhole) {
  temp_folder folder("upload-reception");
  constexpr std::size_t w = upload_reception::writeBytes;
  const std::string body = bodyOf(3 * w + 4567);
  const std::vector<std::size_t> pieces = {1000, 4096, w - 1, w, w + 1, 2 * w + 3, body.size()};
  for (const std::size_t piece : pieces) {
    SCOPED_TRACE(piece);
    const std::string path = folder.path() + "/body.bin";
    ASSERT_EQ(receive(body, piece, path), upload_reception::outcome::complete);
    EXPECT_TRUE(fileText(path) == body);
  }
  // A body smaller than one write.
  const std::string small = bodyOf(10);
  ASSERT_EQ(receive(small, 3, folder.path() + "/small.bin"), upload_reception::outcome::complete);
  EXPECT_EQ(fileText(folder.path() + "/small.bin"), small);
}

// A disk that refuses the bytes fails the upload even when the refusal comes
// only with the gathered bytes' write at the end; a target that cannot be
// created, or a body above the limit, fails too.
TEST(UploadReception, RefusedWritesTargetsAndLimitsFail) {
  temp_folder folder("upload-reception");
  EXPECT_EQ(receive(bodyOf(100), 10, "/dev/full"), upload_reception::outcome::writeFailed);
  EXPECT_EQ(receive(bodyOf(3 * upload_reception::writeBytes), 4096, "/dev/full"),
            upload_reception::outcome::writeFailed);
  EXPECT_EQ(receive(bodyOf(100), 10, folder.path() + "/no/such/folder/x.bin"), upload_reception::outcome::openFailed);
  EXPECT_EQ(receive(bodyOf(100), 10, folder.path() + "/limit.bin", 99), upload_reception::outcome::tooLarge);
  EXPECT_EQ(receive(bodyOf(100), 10, folder.path() + "/limit.bin", 100), upload_reception::outcome::complete);
}

}  // namespace service_api_upload_reception_test
}  // namespace io::swagger::server::api
