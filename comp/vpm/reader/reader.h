#pragma once
// The production-metadata XML reader: turns a document file into the block
// records (configuration and every timed update) and the list of file
// sources, allocated through the reader's manager, then checks and validates
// the result.
//
// The reader owns the C manager it is given: it is released exactly once,
// when the reader's last reference to it goes (a manager that cannot carry a
// shared handle is released at construction). Texts of a result (names,
// file paths) point into the reader's document and stay valid until the next
// read or the reader's end; results themselves live in the manager.
//
// The reader opens nothing but the document: a source's file path is handed
// on as text, and whoever opens it confines it to the document's folder.

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "comp/vpm/block.h"
#include "comp/vpm/diagnostics.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

struct vimo_vpm_v1_reader_xml_FileSource_t {
  uint32_t id;       // source id
  const char* file;  // file that carries the source's audio
};

struct vimo_vpm_v1_reader_xml_Output_t {
  vimo_vpm_v1_Block_t block;
  vimo::Vector<vimo_vpm_v1_reader_xml_FileSource_t> file_sources;  // one per Source element
};

// Static parameters of the published reader: the caller's manager, whose
// ownership passes to the reader.
struct vimo_vpm_v1_reader_xml_parameter_Static_t {
  vimo_memory_Manager_* manager;
};

namespace vimo::vpm::v1::reader::xml {

// Documents above this size are refused before parsing.
inline constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

class Reader {
 public:
  // Takes ownership of `manager`; status VIMO_RC_NULLPTR for null.
  explicit Reader(vimo_memory_Manager_* manager) noexcept;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  vimo_ReturnCode_t status() const { return status_; }
  const vimo::memory::Manager& manager() const { return manager_; }

  // Reads the document at `path` (taken as it stands) into `output`;
  // messages go to `diagnostics`, each with the line it concerns as code.
  vimo_ReturnCode_t read(vimo_vpm_v1_reader_xml_Output_t& output, vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics,
                         const char* path);

 private:
  vimo::memory::Manager manager_;
  std::unique_ptr<tinyxml2::XMLDocument> document_;
  vimo_ReturnCode_t status_;
};

}  // namespace vimo::vpm::v1::reader::xml
