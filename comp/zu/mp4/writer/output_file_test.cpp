#include "comp/zu/mp4/writer/output_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comp/zu/mp4/testing/writer_fixture.h"
#include "core/io/testing/temp_dir.h"

namespace vimo::zu::mp4::writer {
namespace comp_zu_mp4_writer_output_file_test {

using mp4::testing::read_file;

constexpr uint64_t kBuffer = 65536;  // the file's buffer

// One step on the file: `size` bytes written at the position, or, with
// `seek`, a move to `at`, or a flush.
struct Step {
  enum Kind { kWrite, kSeek, kFlush } kind;
  uint64_t value;
};

// Runs the steps on a file and on a byte model of it and compares them,
// after every flush and after the close.
void expect_steps(const std::string& path, const std::vector<Step>& steps) {
  OutputFile file;
  ASSERT_TRUE(file.open(path, "wb"));
  std::vector<uint8_t> model;
  uint64_t at = 0;
  uint32_t seed = 1;
  for (const Step& step : steps) {
    if (step.kind == Step::kSeek) {
      ASSERT_TRUE(file.seek(step.value));
      at = step.value;
    } else if (step.kind == Step::kFlush) {
      ASSERT_TRUE(file.flush());
      EXPECT_EQ(read_file(path), model);
    } else {
      std::vector<uint8_t> bytes(step.value);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      ASSERT_TRUE(file.write(bytes.data(), bytes.size()));
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
      at += bytes.size();
    }
    ASSERT_EQ(file.position(), at);
  }
  ASSERT_TRUE(file.close());
  EXPECT_EQ(read_file(path), model);
}

TEST(OutputFile, WritesSeeksAndFlushesAcrossTheBufferGiveTheBytesWritten) {
  vimo::testing::TempDir dir;
  using S = Step;
  const std::vector<std::vector<Step>> cases = {
      // A fast-start file: its first boxes, flushed, units across several
      // buffers, the movie box rewritten at the start, the end moved to.
      {{S::kWrite, 6279},
       {S::kFlush, 0},
       {S::kWrite, 2400},
       {S::kWrite, 59000},
       {S::kWrite, 4000},
       {S::kWrite, 2400},
       {S::kWrite, 70000},
       {S::kWrite, 1},
       {S::kSeek, 28},
       {S::kWrite, 6000},
       {S::kWrite, 251},
       {S::kSeek, 0},
       {S::kWrite, 28},
       {S::kFlush, 0}},
      // Blocks of a buffer or more, where the buffer holds nothing (at a
      // buffer's edge and elsewhere) and where it holds some bytes.
      {{S::kWrite, kBuffer},
       {S::kWrite, 3 * kBuffer + 5},
       {S::kWrite, 17},
       {S::kWrite, 2 * kBuffer},
       {S::kFlush, 0},
       {S::kWrite, kBuffer - 1},
       {S::kWrite, 1},
       {S::kWrite, kBuffer}},
      // A seek past the end leaves zeros; writes after a seek into the middle
      // reach over the old end and across a buffer's edge.
      {{S::kWrite, 100},
       {S::kSeek, kBuffer - 10},
       {S::kWrite, 30},
       {S::kSeek, 50},
       {S::kWrite, kBuffer + 40},
       {S::kWrite, 3}},
      // Nothing written at all.
      {{S::kWrite, 0}, {S::kFlush, 0}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expect_steps(dir / ("f" + std::to_string(i)), cases[i]);
  }
}

TEST(OutputFile, AppendsAfterWhatTheFileHoldsAndRefusesWritesOnceClosed) {
  vimo::testing::TempDir dir;
  const std::string path = dir / "list";
  ASSERT_TRUE(write_whole_file(path, "abc", 3, "de", 2));
  OutputFile file;
  ASSERT_TRUE(file.open(path, "ab"));
  EXPECT_EQ(file.position(), 5u);
  const std::vector<uint8_t> more(kBuffer + 7, 'x');
  ASSERT_TRUE(file.write("f", 1) && file.write(more.data(), more.size()) && file.write("g", 1));
  ASSERT_TRUE(file.close());
  std::vector<uint8_t> expected = {'a', 'b', 'c', 'd', 'e', 'f'};
  expected.insert(expected.end(), more.begin(), more.end());
  expected.push_back('g');
  EXPECT_EQ(read_file(path), expected);

  EXPECT_FALSE(file.write("h", 1));
  EXPECT_FALSE(file.close());
  EXPECT_FALSE(file.open(dir / "missing/x", "wb"));
  EXPECT_FALSE(file.write("h", 1));
}

}  // namespace comp_zu_mp4_writer_output_file_test
}  // namespace vimo::zu::mp4::writer
