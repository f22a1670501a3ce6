// Production-metadata XML documents past the reader: a document that reads
// passes the validator again as it stands (the reader's checks are the
// validator's), and the blocker hands its updates out in blocks of a length
// the first input byte picks: every update exactly once, each inside its
// block and in time order, the configuration with every block; the rest of
// the input is the document.

#include <cstddef>
#include <cstdint>

#include "comp/vpm/blocker/blocker.h"
#include "comp/vpm/reader/reader.h"
#include "comp/vpm/testing/counting_manager.h"
#include "comp/vpm/validation/validator.h"
#include "core/std/memory_manager.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  namespace v1 = vimo::vpm::v1;
  if (size == 0) return 0;
  static constexpr uint64_t lengths[] = {1, 7, 64, 480, 1024, 4800, 48000, 1u << 20};
  const uint64_t length = lengths[data[0] % 8];
  const std::string path = vimo::fuzz::writeScratchFile("document.xml", data + 1, size - 1);

  v1::reader::xml::Reader reader(vimo::memory::manager::factory::make_malloc_free().release());
  check(reader.status() == VIMO_RC_OK, "the reader did not start");
  vimo_vpm_v1_reader_xml_Output_t output{};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{};
  if (reader.read(output, diagnostics, path.c_str()) != VIMO_RC_OK) return 0;
  const vimo_vpm_v1_Block_t& document = output.block;

  v1::validation::Validator validator(v1::Context::make_owned(vimo::memory::Manager::heap()));
  check(validator.validate_config(document.config) == VIMO_RC_OK, "a configuration that read fails validation");
  check(validator.validate_updates(document.updates.data, document.updates.count) == VIMO_RC_OK,
        "updates that read fail validation");

  const vimo_vpm_v1_blocker_Static_t parameters{document.config.update_time_scale, document.config};
  if (v1::blocker::Static::validate(parameters) != VIMO_RC_OK) return 0;
  v1::blocker::Blocker blocker;
  check(blocker.init(parameters) == VIMO_RC_OK, "the blocker did not start");
  if (blocker.push_dynamic(document, 0) != VIMO_RC_OK) return 0;
  check(blocker.pending() == document.updates.count, "the blocker holds another number of updates");

  uint64_t handedOut = 0;
  while (blocker.pending() > 0) {
    // Blocks without updates are skipped whole: times may lie far apart.
    const uint64_t empty = blocker.pending_time(0) / length;
    if (empty > 0) check(blocker.skip(empty * length) == VIMO_RC_OK, "skipping empty blocks failed");
    v1::testing::CountingManager counting;
    const vimo::memory::Manager manager = vimo::memory::Manager::borrow(counting.get());
    vimo_vpm_v1_Block_t block{};
    check(blocker.read_dynamic(&block, length, manager) == VIMO_RC_OK, "a block could not be read");
    check(block.updates.count > 0, "a block due to hold an update came empty");
    check(block.config.update_time_scale == document.config.update_time_scale, "a block without the configuration");
    for (uint64_t i = 0; i < block.updates.count; ++i) {
      check(block.updates.data[i].time < length, "an update outside its block");
      check(i == 0 || block.updates.data[i - 1].time <= block.updates.data[i].time, "updates out of time order");
    }
    handedOut += block.updates.count;
  }
  check(handedOut == document.updates.count, "updates lost or repeated in blocking");
  return 0;
}
