#include "core/std/return_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace core_std_return_code_test {

struct TextCase {
  uint32_t code;
  const char* text;
};

TEST(ReturnCodeText, KnownValuesGiveTheirTexts) {
  const TextCase cases[] = {
      {0, "VIMO_RC_OK: OK"},
      {1, "VIMO_RC_ERROR: Error"},
      {3, "VIMO_RC_NULLPTR: Unexpected nullptr"},
      {15, "VIMO_RC_UNEXPECTED_END_OF_FILE: Unexpectedly encountered end-of-file"},
      {33, "VIMO_RC_UNEXPECTED_STATE: State is not as expected"},
      {34, "VIMO_API_RC_INVALID_BETA: Invalid beta version number"},
      {38, "VIMO_API_RC_NOT_FOUND: Requested API not found"},
      {39,
       "VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP: Not all updates of the pushed block occur after the "
       "last update of the previously pushed block"},
      {47, "VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL: Buffer too small"},
      {67, "VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID: The encoder model is invalid"},
      {84,
       "VIMO_ZU_V1_DECODER_RC_UNIT_BLOCK_SIZE_UNSUPPORTED_FOR_POSTPROCESSING: Unit block size must "
       "to be divisible by 32"},
      // Two blanks after the colon are part of the text.
      {108, "VIMO_ZU_V1_DECODER_RC_PROFILE_INVALID:  the profile is out of range"},
      {136, "VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING: Synchro metadata missing"},
      {144, "VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE: The specified block size in invalid"},
      {161,
       "VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW:  The target bit rate is too low for the encoder to fit the "
       "audio data"},
      {166, "VIMO_V3DENC_V1_RC_INCOMPATIBLE_ABR_BLOCK_SIZES: ABR block sizes are not compatible"},
      {363,
       "VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_FREQUENCY_INVALID: The room wall material absorbtion "
       "filter's high pass frequency should be smaller than the low pass frequency"},
      {405,
       "VIMO_CODEC_V3_FORMAT_DETECTOR_RC_UNEXPECTED_BLOCK_SIZE: The block size should be "
       "VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE"},
      {422, "VIMO_CODEC_V3_RC_MIX3_NOT_SUPPORTED: Mix3 is not supported"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(vimo::return_code_text(c.code), c.text) << "code " << c.code;
  }
}

TEST(ReturnCodeText, UnassignedAndOutOfRangeValuesAreUnknown) {
  const uint32_t unknown[] = {
      137, 143, 167, 255, 256, 257, 346, 423, 441, 442, 1000, 0xFFFFFFFFu, static_cast<uint32_t>(-38)};
  for (uint32_t code : unknown) {
    EXPECT_STREQ(vimo::return_code_text(code), "Unknown return code") << "code " << code;
  }
}

TEST(ReturnCodeText, SameValueGivesSamePointer) {
  EXPECT_EQ(vimo::return_code_text(144), vimo::return_code_text(144));
  EXPECT_EQ(vimo::return_code_text(256), vimo::return_code_text(9999));
}

// Every assigned value: the text starts with the enumerator's own name, a
// colon and a blank, and names are unique. The list expands into a table that
// one loop checks, so the test stays one small function.
struct Row {
  int enumerator;
  int value;
  const char* name;
  const char* message;
};

TEST(ReturnCodeText, EveryTextStartsWithItsName) {
#define VIMO_TABLE_ROW(value, name, message) {static_cast<int>(name), value, #name, message},
  static const Row rows[] = {VIMO_RETURN_CODE_LIST(VIMO_TABLE_ROW)};
#undef VIMO_TABLE_ROW
  std::set<std::string> names;
  for (const Row& row : rows) {
    const std::string prefix = std::string(row.name) + ": ";
    EXPECT_EQ(row.enumerator, row.value) << row.name;
    EXPECT_EQ(std::string(vimo::return_code_text(row.value)).rfind(prefix, 0), 0u) << row.name;
    EXPECT_GT(std::strlen(row.message), 0u) << row.name;
    names.insert(row.name);
  }
  // 0-136, 144-166 and 347-422 are assigned.
  EXPECT_EQ(std::size(rows), static_cast<size_t>(137 + 23 + 76));
  EXPECT_EQ(names.size(), std::size(rows));
}

vimo_ReturnCode_t step(vimo_ReturnCode_t rc, int* calls) {
  ++*calls;
  return rc;
}

vimo_ReturnCode_t two_steps(vimo_ReturnCode_t first, int* calls) {
  VIMO_RETURN_IF_ERROR(step(first, calls));
  VIMO_RETURN_IF_ERROR(step(VIMO_RC_OK, calls));
  return VIMO_RC_OK;
}

TEST(ReturnCodePropagation, StopsAtTheFirstFailure) {
  int calls = 0;
  EXPECT_EQ(two_steps(VIMO_RC_OK, &calls), VIMO_RC_OK);
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(two_steps(VIMO_RC_BUFFER_TOO_SMALL, &calls), VIMO_RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(calls, 1);
}

TEST(ReturnCodeGuard, ExceptionsBecomeCodes) {
  EXPECT_EQ(vimo::guarded([] { return VIMO_RC_NOT_FOUND; }), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(vimo::guarded([]() -> vimo_ReturnCode_t { throw std::bad_alloc(); }), VIMO_RC_OUT_OF_MEMORY);
  EXPECT_EQ(vimo::guarded([]() -> vimo_ReturnCode_t { throw 42; }), VIMO_RC_ERROR);
}

// A free function that throws for some arguments, as a table would publish it.
vimo_ReturnCode_t sized(uint64_t size, int* out) {
  *out = static_cast<int>(std::string(static_cast<std::size_t>(size), 'x').size());
  return VIMO_RC_NOT_FOUND;
}

TEST(ReturnCodeGuard, TableEntryKeepsTheSignatureAndTheCodes) {
  vimo_ReturnCode_t (*entry)(uint64_t, int*) = &vimo::guarded_entry<&sized>;
  int out = 0;
  EXPECT_EQ(entry(3, &out), VIMO_RC_NOT_FOUND);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(entry(UINT64_MAX, &out), VIMO_RC_ERROR);  // std::length_error
}

}  // namespace core_std_return_code_test
