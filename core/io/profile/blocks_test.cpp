/*
 * Checks the free helper functions, then drives Blocks and SharedBlocks and compares the files and
 * console text they leave with expected values. Tests that compare times hand Blocks a FakeClock,
 * so each duration in a CSV row follows from the set_ms calls around start and stop. Each Blocks
 * lives in an inner scope, because its destructor writes the gnuplot scripts and prints messages;
 * console capture starts before that scope and is taken after it. The threaded test runs on the
 * default clock and therefore checks only columns that do not depend on time.
 */
#include "core/io/profile/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/io/testing/temp_dir.h"

namespace vimo::profile {
namespace core_io_profile_blocks_test {

namespace fs = std::filesystem;
using vimo::testing::read_file;
using vimo::testing::TempDir;

// At this rate the 480-sample blocks used below last 10 ms, which is the 10.000 in the expected
// block_time_ms column.
constexpr uint64_t kRate = 48000;

// A clock the test sets by hand (nanoseconds).
struct FakeClock {
  // Shared, so that the function given to Blocks and the test refer to the same counter; a plain
  // member copied into the function would stay at its first value.
  std::shared_ptr<int64_t> now = std::make_shared<int64_t>(0);
  Blocks::Now fn() const {
    // Captures a copy of the pointer, not of the value, and so keeps the counter alive for as long
    // as Blocks holds the function.
    return [now = now] { return *now; };
  }
  // Takes a double so that half milliseconds work: 5.5 becomes 5500000 ns.
  void set_ms(double ms) { *now = static_cast<int64_t>(ms * 1000000.0); }
};

SampleRange range(int64_t start, int64_t stop) { return {start, stop, kRate}; }

TEST(ProfileBlocks, SampleTicks) {
  using V = std::vector<int64_t>;
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces. V{0} below is a vector holding one zero, while V{} is empty.
  EXPECT_EQ(sample_ticks(range(1000, 3000), 1024), (V{1024, 2048}));
  EXPECT_EQ(sample_ticks(range(0, 1024), 1024), V{0});
  EXPECT_EQ(sample_ticks(range(1024, 1025), 1024), V{1024});
  // The stop is exclusive: 2048 is the first multiple after 1025 and equals the stop, so no tick
  // is left.
  EXPECT_EQ(sample_ticks(range(1025, 2048), 1024), V{});
  // Ticks start at 0 even when the range begins below it: -5..10 with step 4 gives 0, 4 and 8,
  // without -4.
  EXPECT_EQ(sample_ticks(range(-5, 10), 4), (V{0, 4, 8}));
  // A step of 0 gives no ticks rather than a division by zero or an endless loop.
  EXPECT_EQ(sample_ticks(range(0, 10), 0), V{});
}

TEST(ProfileBlocks, OutputPaths) {
  TempDir tmp;
  EXPECT_TRUE(names_directory(tmp.path()));
  // Nothing needs to exist on disk here: the trailing separator alone decides. Without one, as in
  // "/no/such/run1_" below, a path that does not exist counts as a file-name prefix.
  EXPECT_TRUE(names_directory("/no/such/dir/"));
  EXPECT_TRUE(names_directory("/"));
  EXPECT_TRUE(names_directory("x/.."));
  EXPECT_FALSE(names_directory("/no/such/run1_"));
  EXPECT_EQ(output_path(tmp.path(), "enc.csv"), fs::path(tmp / "enc.csv"));
  // A separator already at the end must not change the result: both spellings of the directory
  // give the same file.
  EXPECT_EQ(output_path(tmp.path() + "/", "enc.csv"), fs::path(tmp / "enc.csv"));
  EXPECT_EQ(output_path(tmp / "run1_", "enc.csv"), fs::path(tmp / "run1_enc.csv"));
  EXPECT_EQ(output_path("run1_", "enc.csv"), fs::path("run1_enc.csv"));
}

TEST(ProfileBlocks, CsvRowsWithHeaderAndDecimals) {
  TempDir tmp;
  FakeClock clock;
  ::testing::internal::CaptureStdout();
  {
    Blocks blocks(tmp.path(), clock.fn());
    clock.set_ms(1);
    EXPECT_TRUE(blocks.start("enc", range(0, 480)));
    clock.set_ms(4);
    EXPECT_TRUE(blocks.start("enc", range(480, 960)));
    clock.set_ms(3);
    // The first block ran from 1 ms to 3 ms, so 2 ms of its 10 ms is a ratio of 20 percent. It has
    // no predecessor, hence a difference of 0.
    EXPECT_TRUE(blocks.stop("enc", range(0, 480), 256u));
    clock.set_ms(5.5);
    // The wider range 0..960 still finds the second block, which lies inside it; the first one has
    // already been stopped and written. It ran from 4 ms to 5.5 ms, giving 1.5 ms and 15 percent,
    // and stopped 2.5 ms after the first.
    EXPECT_TRUE(blocks.stop("enc", range(0, 960), std::nullopt));
    EXPECT_EQ(blocks.status(), VIMO_RC_OK);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The / operator binds tighter than +, so the path is joined before the surrounding text is
  // added.
  EXPECT_NE(out.find("-> profile::Blocks writing CVSV data to \"" + tmp / "enc.csv" + "\"\n"), std::string::npos);
  // The header has the bit-rate column because the first row carries a rate. The second row has
  // none and simply ends one field earlier, without a trailing semicolon.
  EXPECT_EQ(read_file(tmp / "enc.csv"),
            "start;stop;block_time_ms;execution_time_ms;execution_time_ratio;diff_time_prev_block_ms;"
            "blob_bit_rate_kbps\n"
            "0;480;10.000;2.000;20.000;0.000;256\n"
            "480;960;10.000;1.500;15.000;2.500\n");
}

TEST(ProfileBlocks, RowsWaitForEarlierBlocksAndKeepStartOrder) {
  TempDir tmp;
  FakeClock clock;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Blocks blocks(tmp.path(), clock.fn());
    EXPECT_TRUE(blocks.start("enc", range(0, 480)));
    EXPECT_TRUE(blocks.start("enc", range(480, 960)));
    // This third block is never stopped: each stop for 480..960 below matches the older block with
    // the same range, which stays queued until the first block is written.
    EXPECT_TRUE(blocks.start("enc", range(480, 960)));  // same range, later block
    EXPECT_FALSE(blocks.stop("never", range(0, 960), std::nullopt));
    EXPECT_FALSE(blocks.stop("enc", range(1, 959), std::nullopt));  // holds no whole block
    clock.set_ms(2);
    EXPECT_TRUE(blocks.stop("enc", range(480, 960), std::nullopt));
    clock.set_ms(3);
    // Stopping a block that is still queued succeeds and replaces its stop time, so its row shows
    // 3 ms of execution, not 2.
    EXPECT_TRUE(blocks.stop("enc", range(480, 960), std::nullopt));  // the same, already stopped block
    // No row may be written yet, because the block at the head of the queue, 0..480, is still
    // running.
    EXPECT_FALSE(fs::exists(tmp / "enc.csv"));
    clock.set_ms(4);
    EXPECT_TRUE(blocks.stop("enc", range(0, 480), std::nullopt));
    // The file is read while blocks is still alive, so stop itself must have pushed the rows out
    // to disk. The second row's difference is negative because that block stopped at 3 ms, before
    // its predecessor at 4 ms.
    EXPECT_EQ(read_file(tmp / "enc.csv"),
              "start;stop;block_time_ms;execution_time_ms;execution_time_ratio;diff_time_prev_block_ms\n"
              "0;480;10.000;4.000;40.000;0.000\n"
              "480;960;10.000;3.000;30.000;-1.000\n");
  }
  ::testing::internal::GetCapturedStdout();
  // The block left over is the second one started for 480..960; the destructor reports it instead
  // of writing a row without a stop time.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("WARNING: Blocks::~Blocks(): 1 blocks were not flushed\n"),
            std::string::npos);
}

TEST(ProfileBlocks, ZeroLengthBlock) {
  TempDir tmp;
  FakeClock clock;
  ::testing::internal::CaptureStdout();
  {
    Blocks blocks(tmp.path(), clock.fn());
    EXPECT_TRUE(blocks.start("z", range(10, 10)));
    clock.set_ms(1);
    EXPECT_TRUE(blocks.stop("z", range(10, 10), std::nullopt));
  }
  ::testing::internal::GetCapturedStdout();
  // A block without samples lasts 0 ms, so the ratio of 1 ms to it is printed as inf; the row is
  // still written.
  EXPECT_EQ(read_file(tmp / "z.csv"),
            "start;stop;block_time_ms;execution_time_ms;execution_time_ratio;diff_time_prev_block_ms\n"
            "10;10;0.000;1.000;inf;0.000\n");
}

TEST(ProfileBlocks, GlobalLatencyRows) {
  TempDir tmp;
  FakeClock clock;
  ::testing::internal::CaptureStdout();
  {
    Blocks blocks(tmp.path(), clock.fn());
    // A read before any write has been logged is accepted and has nothing to report.
    EXPECT_TRUE(blocks.write_global_csv_(5000));  // empty write log
    clock.set_ms(1);
    EXPECT_TRUE(blocks.on_write(range(1000, 3000)));
    EXPECT_TRUE(blocks.on_write(range(3000, 4096)));
    // A write counts as passed once the read position is greater than its start. A position equal
    // to the start, 1000 here, is not enough, so no file is created.
    EXPECT_TRUE(blocks.write_global_csv_(1000));  // not beyond the oldest start
    EXPECT_FALSE(fs::exists(tmp / "write_read_latency.csv"));
    clock.set_ms(3.5);
    // One sample past the start releases the whole first write, with both of its ticks, 1024 and
    // 2048. The second write starts at 3000 and stays in the log, which is why its tick 3072 is
    // missing from the table.
    EXPECT_TRUE(blocks.write_global_csv_(1001));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("-> profile::Blocks writing global read/write CVS data to \"" + tmp / "write_read_latency.csv" + "\"\n"),
      std::string::npos);
  // The time column is the tick over the rate, 1024 / 48000 = 0.0213 s. The latency is the read at
  // 3.5 ms minus the write at 1 ms.
  EXPECT_EQ(read_file(tmp / "write_read_latency.csv"),
            "sample_ix;sample_time_s;processing_time_ms\n"
            "1024;0.0213;2.5000\n"
            "2048;0.0427;2.5000\n");
}

TEST(ProfileBlocks, GnuplotScriptsInADirectory) {
  TempDir tmp;
  FakeClock clock;
  ::testing::internal::CaptureStdout();
  {
    Blocks blocks(tmp.path(), clock.fn());
    // All three stages are started but enc_b is never stopped, so it gets no rows and must be
    // absent from every script.
    for (const char* name : {"enc_a", "enc_b", "prep"}) EXPECT_TRUE(blocks.start(name, range(0, 480)));
    EXPECT_TRUE(blocks.stop("enc_a", range(0, 480), std::nullopt));
    EXPECT_TRUE(blocks.stop("prep", range(0, 480), std::nullopt));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("-> profile::Blocks internal gnuplot: '\"" + tmp / "internal.gnuplot" + "\"'\n"),
            std::string::npos);
  EXPECT_NE(out.find("-> profile::Blocks write read gnuplot: '\"" + tmp / "write_read_latency.gnuplot" + "\"'\n"),
            std::string::npos);

  const std::string csv_a = tmp / "enc_a.csv";
  const std::string csv_p = tmp / "prep.csv";
  // The stats command names the CSV by its full path while plot uses the bare file name.
  // Underscores in stage names become spaces in titles and labels, and the stages appear in name
  // order.
  EXPECT_EQ(read_file(tmp / "internal.gnuplot"),
            "set datafile separator \";\"\n"
            "set terminal pngcairo size 1800,1600\n"
            "set output 'internal.png'\n\n"
            "set multiplot layout 4,1 title \"Block durations\" margins 0.05,0.95,0.09375,0.90625 spacing 0.1,0.1\n\n"
            "set title \"enc a\"\n"
            "set xlabel \"Block index\"\n"
            "set ylabel \"Duration (ms)\"\n"
            "stats '" +
                csv_a +
                "' using 4 nooutput\n"
                "set xrange [0:STATS_records]\n"
                "plot \\\n"
                "    'enc_a.csv' using 0:3 with lines title 'enc a block time', \\\n"
                "    'enc_a.csv' using 0:4 with lines title 'enc a process time'\n\n"
                "set title \"prep\"\n"
                "set xlabel \"Block index\"\n"
                "set ylabel \"Duration (ms)\"\n"
                "stats '" +
                csv_p +
                "' using 4 nooutput\n"
                "set xrange [0:STATS_records]\n"
                "plot \\\n"
                "    'prep.csv' using 0:3 with lines title 'prep block time', \\\n"
                "    'prep.csv' using 0:4 with lines title 'prep process time'\n\n"
                "set style data boxplot\n"
                "set style boxplot nooutliers pointtype 7\n"
                "set style fill solid 0.5\n"
                "set boxwidth 0.5\n\n"
                "set title \"Boxplot\"\n"
                "set ylabel \"Duration (ms)\"\n"
                "set xrange[0:4]\n"
                "set xtics ('enc a' 1, 'prep' 2)\n\n"
                "plot 'enc_a.csv' using (1):4 title 'enc a', 'prep.csv' using (2):4 title 'prep'\n"
                "unset multiplot\n");
  // This script is written even though no input write was logged, so it does not depend on the
  // latency table existing.
  EXPECT_EQ(read_file(tmp / "write_read_latency.gnuplot"),
            "set datafile separator \";\"\n"
            "set title \"Write audio to Read binary latency\"\n"
            "set xlabel \"Content time (s)\"\n"
            "set ylabel \"Latency (ms)\"\n"
            "set xrange [0:*]\n"
            "plot 'write_read_latency.csv' using 2:3 with lines title 'time between write audio and read binary, "
            "sampled at 1024 samples', \\\n"
            "\n"
            "pause -1\n");
  // Column 3 is the block time and column 6 the difference to the previous block, counted from 1
  // as in the CSV header. A change of the column order has to be carried into the scripts.
  EXPECT_EQ(read_file(tmp / "diff_time_current_vs_prev_block__prep.gnuplot"),
            "set datafile separator \";\"\n"
            "set title 'Block time vs Diff time current vs prev block'\n"
            "set xlabel 'Block index'\n"
            "set ylabel 'Duration (ms)'\n"
            "set xrange [0:*]\n"
            "plot '" +
                csv_p +
                "' using 0:3 with lines title 'block time', \\\n"
                "     '" +
                csv_p +
                "' using 0:6 with lines title 'diff time current vs prev block'\n"
                "pause -1\n");
  EXPECT_TRUE(fs::exists(tmp / "diff_time_current_vs_prev_block__enc_a.gnuplot"));
  EXPECT_FALSE(fs::exists(tmp / "diff_time_current_vs_prev_block__enc_b.gnuplot"));
}

TEST(ProfileBlocks, PrefixPathAndMissingDirectory) {
  TempDir tmp;
  const std::string prefix = tmp / "prof/run1_";
  ::testing::internal::CaptureStdout();
  {
    // The directory prof does not exist yet and run1_ is a file-name prefix: only prof is created,
    // and run1_ goes in front of each file name.
    Blocks blocks(prefix);
    EXPECT_TRUE(blocks.start("enc", range(0, 480)));
    EXPECT_TRUE(blocks.stop("enc", range(0, 480), std::nullopt));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
  // test.
  EXPECT_EQ(out.rfind("dir: \"" + tmp / "prof" + "\"\n", 0), 0u) << out;
  EXPECT_TRUE(fs::exists(tmp / "prof/run1_enc.csv"));
  EXPECT_TRUE(fs::exists(tmp / "prof/run1_diff_time_current_vs_prev_block__enc.gnuplot"));
  const std::string internal = read_file(tmp / "prof/run1_internal.gnuplot");
  // The image name carries no prefix, although the script's own file name does; the plot labels
  // take theirs from the prefixed CSV name, as in 'run1 enc'.
  EXPECT_NE(internal.find("set output 'internal.png'\n"), std::string::npos);
  EXPECT_NE(internal.find("set xtics ('run1 enc' 1)"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp / "prof/run1_write_read_latency.gnuplot"));
}

TEST(ProfileBlocks, NoStoppedBlockLeavesNoCsvButTheLatencyScript) {
  TempDir tmp;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  { Blocks blocks(tmp.path()); }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Compares the whole of standard error, so any further warning would fail the test too.
  EXPECT_EQ(err, "WARNING: no profile Blocks data was collected, no gnuplot script will be generated\n");
  // The message naming the internal script is printed even when that script is not written, so its
  // presence does not prove that the file exists.
  EXPECT_NE(out.find("internal gnuplot"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "internal.gnuplot"));
  EXPECT_TRUE(fs::exists(tmp / "write_read_latency.gnuplot"));
}

TEST(ProfileBlocks, UnwritableOutputNeverFailsTheCaller) {
  TempDir tmp;
  // The temporary stream is closed at the end of this statement, so the regular file is in place
  // before Blocks tries to create a directory below it.
  std::ofstream(tmp / "file") << "x";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Blocks blocks(tmp / "file/sub/");  // a file is in the way of the directory
    // The failure is already visible after construction, yet every call below must still answer
    // true.
    EXPECT_EQ(blocks.status(), VIMO_RC_ERROR);
    EXPECT_TRUE(blocks.start("enc", range(0, 480)));
    EXPECT_TRUE(blocks.stop("enc", range(0, 480), std::nullopt));
    EXPECT_TRUE(blocks.on_write(range(0, 2048)));
    EXPECT_TRUE(blocks.write_global_csv_(4096));
    // A second write and read give the latency table another chance to report its failure.
    EXPECT_TRUE(blocks.on_write(range(2048, 4096)));
    EXPECT_TRUE(blocks.write_global_csv_(8192));
  }
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("create_directories"), std::string::npos);
  EXPECT_NE(err.find("Error: failed to open: '\"" + tmp / "file/sub/enc.csv" + "\"' with length: "), std::string::npos);
  // The latency table's failure is reported once, not on every read.
  const std::string global = "Error: failed to open: '\"" + tmp / "file/sub/write_read_latency.csv" + "\"'";
  // First and last occurrence coincide when the message appears once, but also when it is absent;
  // the check after this one rules out the second case.
  EXPECT_EQ(err.find(global), err.rfind(global));
  EXPECT_NE(err.find(global), std::string::npos);
}

// floor(bytes x 8 / 1000 / seconds) in single precision, capped; no rate for
// a range without length or rate.
TEST(ProfileBlocks, BitRateKbps) {
  struct Case {
    uint64_t bytes;
    SampleRange range;
    // No rate and a rate of 0 are different answers: 0 bytes over a valid range gives 0, while an
    // empty or reversed range, or a sample rate of 0, gives none.
    std::optional<uint32_t> kbps;
  } cases[] = {
      {1000, {0, 1024, 48000}, 375u},                    // 8 kbit over 21.33 ms
      {3000, {48000, 96000, 48000}, 24u},                // exactly one second
      {1001, {0, 1024, 48000}, 375u},                    // 375.375 rounds down
      {1032, {0, 1024, 48000}, 386u},                    // 387 exactly, below it in single precision
      {0, {0, 1024, 48000}, 0u},                         // an empty access unit
      {1000, {-1024, 0, 48000}, 375u},                   // before the start of the stream
      {uint64_t{1} << 60, {0, 1, 192000}, 4294967295u},  // capped
      {1000, {5, 5, 48000}, std::nullopt},
      {1000, {5, 4, 48000}, std::nullopt},
      {1000, {0, 1024, 0}, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Adds the case index to a failure message, since the loop shares one EXPECT line.
    SCOPED_TRACE(i);
    EXPECT_EQ(bit_rate_kbps(cases[i].bytes, cases[i].range), cases[i].kbps);
  }
}

// Threads that start and stop blocks of their own stages, while another logs
// writes and reads, lose no row.
TEST(ProfileBlocks, SharedBlocksSerialisesItsCallers) {
  TempDir tmp;
  constexpr int kThreads = 3;
  constexpr int64_t kBlocks = 200;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    SharedBlocks shared(tmp.path());
    std::vector<std::thread> threads;
    // Each thread captures its own copy of t, because the loop variable changes while earlier
    // threads run.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&shared, t] {
        const std::string name = "stage_" + std::to_string(t);
        for (int64_t b = 0; b < kBlocks; ++b) {
          EXPECT_TRUE(shared.start(name, range(b * 256, (b + 1) * 256)));
          // The block index is passed as the bit rate, so that the last column of each row
          // identifies the block it belongs to.
          EXPECT_TRUE(shared.stop(name, range(b * 256, (b + 1) * 256), static_cast<uint32_t>(b)));
        }
      });
    threads.emplace_back([&shared] {
      for (int64_t b = 0; b < kBlocks; ++b) {
        EXPECT_TRUE(shared.on_write(range(b * 1024, (b + 1) * 1024)));
        // The read stops exactly at the start of the write just logged, so it releases the earlier
        // writes but not this one.
        EXPECT_TRUE(shared.on_read(b * 1024));
      }
    });
    // The threads use shared by reference, so they must end before it is destroyed at the close of
    // this scope.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(shared.stop("stage_0", range(0, 256), std::nullopt));  // every block is stopped
    EXPECT_EQ(shared.status(), VIMO_RC_OK);
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (int t = 0; t < kThreads; ++t) {
    const std::string text = read_file(tmp / ("stage_" + std::to_string(t) + ".csv"));
    std::vector<std::string> lines;
    // Collects the text before each newline; a last row without its newline would not be counted.
    for (size_t at = 0, next = 0; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
      lines.push_back(text.substr(at, next - at));
    // Stops the test on a mismatch, because the loop below indexes lines without a further check.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kBlocks) + 1);
    for (int64_t b = 0; b < kBlocks; ++b) {
      const std::string& row = lines[static_cast<size_t>(b) + 1];
      EXPECT_EQ(row.rfind(std::to_string(b * 256) + ";" + std::to_string((b + 1) * 256) + ";", 0), 0u) << row;
      EXPECT_EQ(row.substr(row.rfind(';') + 1), std::to_string(b)) << row;
    }
  }
  // The reads passed every write but the last.
  const std::string latency = read_file(tmp / "write_read_latency.csv");
  // Each write spans 1024 samples from a multiple of 1024 and so holds one tick. The 199 writes
  // passed give 199 rows, and the header brings the count to 200.
  EXPECT_EQ(static_cast<int64_t>(std::count(latency.begin(), latency.end(), '\n')), kBlocks);
}

}  // namespace core_io_profile_blocks_test
}  // namespace vimo::profile
