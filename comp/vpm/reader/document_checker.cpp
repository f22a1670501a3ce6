/*
 * Rejects a read document whose sources and file sources do not fit together, then passes its
 * configuration and updates to the validator, stopping at the first failure.
 */
#include "comp/vpm/reader/document_checker.h"

#include "comp/vpm/detail/items.h"
#include "core/std/debug_check.h"

namespace vimo::vpm::v1::reader::xml {

vimo_ReturnCode_t DocumentChecker::check(const vimo_vpm_v1_reader_xml_Output_t& document) {
  const auto file_sources = detail::items(document.file_sources);
  for (const auto& file_source : file_sources) {
    if (file_source.file == nullptr || *file_source.file == '\0') {
      diagnostic::ErrorStream(context_, 0) << "Source (id=" << file_source.id << ") has an empty file name";
      return VIMO_FAIL(VIMO_RC_ERROR, "a file source with an empty file name");
    }
  }
  // The match goes one way: a file source whose id no configuration source uses passes this loop.
  for (const auto& source : detail::items(document.block.config.sources)) {
    bool found = false;
    for (const auto& file_source : file_sources) found = found || file_source.id == source.id;
    if (!found) {
      diagnostic::ErrorStream(context_, 0) << "Source (id=" << source.id << ") has no associated File Source";
      return VIMO_FAIL(VIMO_RC_ERROR, "a source with no file source");
    }
  }
  // Updates are validated only once the configuration has passed.
  VIMO_RETURN_IF_ERROR(validator_.validate_config(document.block.config));
  return validator_.validate_updates(document.block.updates.data, document.block.updates.count);
}

}  // namespace vimo::vpm::v1::reader::xml
