// Track lists imported into an album: CD-master tables of contents, edit
// decision lists and marker lists. The first byte picks the file's
// extension, the rest is the file. The import never fails loudly: it leaves
// the album's one track alone or writes leading tracks numbered from 0 that
// all take the first track's source, with finite times, and the album's
// state entry stays valid JSON.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/core/album.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size == 0) return 0;
  static const char* const names[] = {"list.edl", "list.csv", "list.txt", "list.xml"};
  const std::string path = vimo::fuzz::writeScratchFile(names[data[0] % 4], data + 1, size - 1);

  album a(1, 1);
  album_track first;
  first.SourceId = 7;
  first.TrackName = "first";
  first.Dur = 60.0f;
  a.setTracks({first});
  a.importEdl(path);

  check(a.getImportedFile() == path, "the import did not record its file");
  const auto tracks = a.getTracks();
  check(!tracks.empty(), "the import removed the album's tracks");
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    check(tracks[i].SourceId == 7, "an imported track does not take the first track's source");
    check(tracks.size() == 1 || tracks[i].TrackNr == static_cast<std::int32_t>(i), "imported tracks out of order");
    check(std::isfinite(tracks[i].Start) && std::isfinite(tracks[i].Dur), "an imported time is not finite");
  }
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  a.toJson(*entry);
  const juce::String text = juce::JSON::toString(juce::var(entry.get()));
  juce::var back;
  check(juce::JSON::parse(text, back).wasOk(), "the album's state entry is no JSON");
  return 0;
}
