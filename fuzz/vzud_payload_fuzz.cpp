// The "vzud" payload reader over any bytes: it never reads past the span,
// and whatever it accepts can be written again, after which reading and
// writing agree byte for byte; its text dump never reads past a list.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "comp/zu/mp4/describe_vzud.h"
#include "comp/zu/mp4/vzud_payload.h"
#include "fuzz/fuzz_support.h"

namespace {

using vimo::fuzz::check;
namespace mp4 = vimo::zu::mp4;

std::vector<uint8_t> write(const mp4::VzudBox& box) {
  std::vector<uint8_t> bytes(mp4::vzud_payload_size(box));
  mp4::ByteSpan span(bytes.data(), bytes.size());
  check(mp4::write_vzud_payload(span, box), "a box the reader accepted could not be written");
  check(span.size() == 0, "the payload size and the bytes written differ");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);  // exactly sized: reads past it are caught
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  mp4::VzudBox box{};
  mp4::ConstByteSpan span(input.data(), input.size());
  if (!mp4::read_vzud_payload(span, box, manager)) return 0;
  check(span.begin <= input.data() + input.size(), "the reader went past the span");

  // Whatever is accepted dumps without reading past its lists.
  std::ostringstream dump;
  {
    vimo::naft::Writer writer(dump, false);
    vimo::naft::Scope node = writer.root.open_member("VzudData", true);
    (void)vimo::naft::describe_VzudBox(node, &box, {});
  }

  const std::vector<uint8_t> first = write(box);
  mp4::VzudBox again{};
  mp4::ConstByteSpan second_span(first.data(), first.size());
  check(mp4::read_vzud_payload(second_span, again, manager), "a written payload could not be read");
  check(second_span.size() == 0, "a written payload was not read to its end");
  check(write(again) == first, "reading and writing a written payload changed it");
  return 0;
}
