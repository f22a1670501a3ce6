#pragma once
// The checks a read document passes before it is handed back: every file
// source names a file, every source of the configuration has a file source,
// then the configuration and update validation.

#include "comp/vpm/diagnostics.h"
#include "comp/vpm/reader/reader.h"
#include "comp/vpm/validation/validator.h"

namespace vimo::vpm::v1::reader::xml {

class DocumentChecker {
 public:
  explicit DocumentChecker(const Context& context) : context_(context), validator_(context_) {}

  // 0 when the document passes; VIMO_RC_ERROR for a source error; else the
  // validator's result. Source messages carry code 0.
  vimo_ReturnCode_t check(const vimo_vpm_v1_reader_xml_Output_t& document);

 private:
  Context context_;
  validation::Validator validator_;
};

}  // namespace vimo::vpm::v1::reader::xml
