/*
 * Publishes Reader as a table of plain functions. A caller asks for the instance size, hands in
 * memory for construct, checks the status, reads, and ends with destruct. Null instances and a
 * stored failure are answered before the reader's own read runs.
 */
#include "comp/vpm/reader/reader_api.h"

#include <new>
#include <string>

namespace vimo::vpm::v1::reader::xml {
namespace {

uint32_t instance_size(const void* parameters) {
  return parameters != nullptr ? static_cast<uint32_t>(sizeof(Reader)) : 0;
}

void* construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  auto* manager = static_cast<const vimo_vpm_v1_reader_xml_parameter_Static_t*>(parameters)->manager;
  void* result = nullptr;
  (void)vimo::guarded([&] {
    result = new (memory) Reader(manager);
    return VIMO_RC_OK;
  });
  return result;
}

void destruct(void* instance) {
  // Ends the object only; the memory came from the caller and stays with the caller.
  if (instance != nullptr) static_cast<Reader*>(instance)->~Reader();
}

vimo_ReturnCode_t status(const void* instance) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  return vimo::guarded([&] { return static_cast<const Reader*>(instance)->status(); });
}

vimo_ReturnCode_t read(void* instance, vimo_vpm_v1_reader_xml_Output_t* output,
                       vimo_vpm_v1_diagnostic_Diagnostics_t* diagnostics, const char* path) {
  if (instance == nullptr) return VIMO_RC_INVALID_INSTANCE;
  auto* reader = static_cast<Reader*>(instance);
  // A reader built on a null manager answers with its stored VIMO_RC_NULLPTR here, before the
  // other arguments are looked at.
  if (reader->status() != VIMO_RC_OK) return reader->status();
  if (output == nullptr || diagnostics == nullptr || path == nullptr) return VIMO_RC_NULLPTR;
  return vimo::guarded([&] {
    // The path is const, so the slashes are changed in a copy: "a\b.xml" is read as "a/b.xml".
    std::string normalised(path);
    for (char& c : normalised)
      if (c == '\\') c = '/';
    return reader->read(*output, *diagnostics, normalised.c_str());
  });
}

}  // namespace
}  // namespace vimo::vpm::v1::reader::xml

vimo_vpm_v1_api_Reader_t* vimo_vpm_v1_api_Reader_get(void) {
  using namespace vimo::vpm::v1::reader::xml;
  // A local static is initialised once even when first calls run concurrently.
  static vimo_vpm_v1_api_Reader_t table = [] {
    vimo_vpm_v1_api_Reader_t t{};
    t.header = vimo::api::make_header(1, 0, 0, VIMO_API_BETA_RELEASE, "vimo_vpm", "reader_xml_Reader", &instance_size,
                                      &construct, &destruct);
    t.status = &status;
    t.read = &read;
    return t;
  }();
  return &table;
}
