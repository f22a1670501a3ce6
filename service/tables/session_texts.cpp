/*
 * Gives the texts for an encoding session's result codes and warnings. An error is one code with
 * one text, whereas warnings are bits combined in one integer and are taken apart into a list. The
 * answer to a refused start draws on the error texts but puts its own wording before them for two
 * codes. Both tables are fetched once during start-up by the initialiser at the end.
 */
#include "service/tables/session_texts.h"

#include <limits>

namespace {

const IdTextMap& sessionErrorTextsInstance() {
  static const IdTextMap table{
      {0, "OK"},
      {1, "Session Does NOT Exist"},
      {2, "Config Does NOT Exist"},
      {3, "Source does NOT Exist"},
      {4, "Already Encoding"},
      {5, "Source Is Missing File(s)"},
      {6, "Files Download Timeout"},
      {7, "Codec Init Error"},
      {8, "File Writer Error"},
      {9, "Codec Processing Error"},
      {10, "Source Nr Channels != File Nr Channels"},
      {11, "Read error"},
      {12, "Source File Has Zero Samples (bad or wrong file)"},
      {14, "Bad Element (no media)"},
      {15, "Empty Program !"},
      {16, "Reached EOF"},
      {17, "TOC duration exceeds file duration"},
      {18, "ZU VCC NON-compatible layout"},
      {19, "Out File already exists"},
      {20, "Album does NOT exist"},
      {21, "No Sources in Album"},
      {22, "TOC Start exceeds file duration"},
      {23, "Vimo Codec : layout NOT supported for samplerate 96k"},
      {24, "Vimo Codec : layout NOT supported"},
  };
  return table;
}

const IdTextMap& sessionWarningTextsInstance() {
  // Apart from 0, each key must be a single power of two: sessionWarningList looks up one bit at a
  // time and would never find a key such as 3.
  static const IdTextMap table{
      {0, "OK"},
      {1, "One or More Element Source Layouts Have Been Remapped!"},
      {2, "TOC duration exceeds file duration"},
      {4, "VCC config skipped for incompatible source layout"},
      {8, "only 1 HP config allowed in group"},
      {16, "MP4Box binary NOT Found"},
      {32, "VCC output NOT in ABR (has incompatible VimoCodec layout)"},
      {64, "Integrated Loudness Below Target as True-Peak already too high"},
      {128, "Lossy config skipped for incompatible blocksize (!= 1024)"},
      {256, "Encoded file (mp4a) too big (>4GB); conversion for ABR not supported by mp4box"},
      {512, "Custom Layout in Config is smaller than Source"},
      {1024, "Loudness Calculation must be ON for album normalize"},
      {2048, "Video is skipped as duration does not match audio"},
      {4096, "A post-encode tool failed; its output is missing"},
      {8192, "Headphone render clipped: samples capped at full scale in the written file"},
      {16384, "Input clipped: source samples beyond full scale capped at it in the written files"},
      {32768, "ADM render clipped: bed and objects summed beyond full scale, capped there in the written files"},
  };
  return table;
}

}  // namespace

constinit const StaticTable<IdTextMap> sessionErrorTexts{&sessionErrorTextsInstance};
constinit const StaticTable<IdTextMap> sessionWarningTexts{&sessionWarningTextsInstance};

// Matches the whole value against the keys, so 0 counts as a warning and a combination such as 1 |
// 2 does not.
bool isSessionWarning(int32_t bit) { return sessionWarningTexts.contains(bit); }

const std::string& sessionWarningText(int32_t bit) { return textOf(sessionWarningTexts, bit); }

std::vector<std::string> sessionWarningList(int64_t warnings) {
  std::vector<std::string> texts;
  for (int shift = 0; shift < 32; ++shift) {
    // The 64-bit one keeps the shift by 31 within the type's range.
    const int64_t bit = int64_t{1} << shift;
    // Bit 31 is 2147483648, one more than an int32_t key can hold, so it is skipped before the
    // cast below; 30 is the highest shift looked up.
    if ((warnings & bit) == 0 || bit > std::numeric_limits<int32_t>::max()) continue;
    if (const std::string* text = findText(sessionWarningTexts, static_cast<int32_t>(bit))) texts.push_back(*text);
  }
  return texts;
}

// Codes 2 and 3 must be tested before the table, which has other texts for them. Code 13 has no
// entry and falls through to the last line.
std::string sessionStartRefusalText(int32_t result) {
  if (result == 2) return "error : NO Config\n";
  if (result == 3) return "error : NO Source\n";
  if (const std::string* text = findText(sessionErrorTexts, result)) return *text;
  return "encoding parameter error\n";
}

namespace {
[[maybe_unused]] const bool sessionTextsBuiltAtStartUp = (sessionErrorTexts.get(), sessionWarningTexts.get(), true);
}  // namespace
