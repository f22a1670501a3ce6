// Tables of contents of CD masters: the reader returns one of its codes,
// keeps the tracks empty on every failure, and what it read is answered as
// valid JSON.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/core/pq_toc_reader.h"
#include "service/json/json_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  io::swagger::server::model::PQ_TOC toc;
  const pq_toc_result rc = readPqTocText(std::string(vimo::fuzz::text(data, size)), toc);
  check(rc <= PQ_TOC_OK && rc >= PQ_TOC_ENTRY_NO_MARKER, "the reader returned a code it does not know");
  if (rc != PQ_TOC_OK) check(toc.getTracks().empty(), "a refused table of contents left tracks behind");
  // Whatever the document held, the answer made of it is JSON.
  try {
    io::swagger::server::model::json_tree::parse(toc.toJsonString());
  } catch (const std::exception&) {
    vimo::fuzz::fail("the table of contents read gives no valid JSON");
  }
  return 0;
}
