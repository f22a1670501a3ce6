// Production-metadata XML documents: the reader either delivers a checked
// block with a file name for every source, or fails with an error code; it
// never crashes, and everything it allocated goes with its manager.

#include <cstddef>
#include <cstdint>

#include "comp/vpm/reader/reader.h"
#include "core/std/memory_manager.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  const std::string path = vimo::fuzz::writeScratchFile("document.xml", data, size);

  vimo::vpm::v1::reader::xml::Reader reader(vimo::memory::manager::factory::make_malloc_free().release());
  check(reader.status() == VIMO_RC_OK, "the reader did not start");
  vimo_vpm_v1_reader_xml_Output_t output{};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  const vimo_ReturnCode_t rc = reader.read(output, diagnostics, path.c_str());

  if (rc == VIMO_RC_OK) {
    check(diagnostics.error == nullptr, "a document that read has an error message");
    for (uint64_t i = 0; i < output.file_sources.count; ++i) {
      const char* file = output.file_sources.data[i].file;
      check(file != nullptr && *file != '\0', "a source read without its file name");
    }
    check(output.block.config.programs.count > 0, "a document that read has no programme");
  } else {
    // Some refusals (an unknown channel name, an empty channel list) come
    // without a message; a message that is there has its text.
    check(rc == VIMO_RC_ERROR, "a refused document gives another code than an error");
    check(diagnostics.error == nullptr || diagnostics.error->text != nullptr, "an error message without text");
  }
  return 0;
}
