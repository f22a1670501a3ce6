// fuzz_replay <target> <file or folder>...: runs the target once on every
// file given and every file of each folder, in name order. A broken promise
// aborts, as it does under the fuzzer; otherwise prints the count and exits 0.
// An input that the reader refused is named with the last refusal it
// recorded: its code, the place it was decided and the reason given there.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/std/debug_check.h"
#include "core/std/return_code.h"
#include "fuzz/replay.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\ntargets:");
  for (std::size_t i = 0; i < vimo::fuzz::kEntryCount; ++i) std::fprintf(stderr, " %s", vimo::fuzz::kEntries[i].name);
  std::fprintf(stderr, "\n");
  return 2;
}

// The line for an input whose run recorded a refusal, or nothing when the
// run recorded none.
void print_refusal(const char* target, const fs::path& file) {
  const vimo::debug::Failure failure = vimo::debug::last_failure();
  if (failure.file == nullptr) return;
  std::fprintf(stderr, "fuzz_replay %s: %s refused with %d (%s) at %s:%u: %s\n", target, file.filename().c_str(),
               static_cast<int>(failure.code), vimo::return_code_text(static_cast<uint32_t>(failure.code)),
               failure.file, static_cast<unsigned>(failure.line),
               failure.reason != nullptr ? failure.reason : "no reason given");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const vimo::fuzz::Entry* entry = nullptr;
  for (std::size_t i = 0; i < vimo::fuzz::kEntryCount; ++i)
    if (std::strcmp(vimo::fuzz::kEntries[i].name, argv[1]) == 0) entry = &vimo::fuzz::kEntries[i];
  if (entry == nullptr) return usage();

  std::vector<fs::path> files;
  for (int a = 2; a < argc; ++a) {
    const fs::path given = argv[a];
    if (fs::is_directory(given)) {
      for (const auto& item : fs::directory_iterator(given))
        if (item.is_regular_file()) files.push_back(item.path());
    } else if (fs::is_regular_file(given)) {
      files.push_back(given);
    } else {
      std::fprintf(stderr, "fuzz_replay: %s is no file or folder\n", given.c_str());
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "fuzz_replay: no input to replay\n");
    return 2;
  }
  std::sort(files.begin(), files.end());

  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "fuzz_replay %s: %s\n", entry->name, file.filename().c_str());
    vimo::debug::clear_last_failure();
    entry->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    print_refusal(entry->name, file);
  }
  std::printf("fuzz_replay %s: %zu inputs replayed\n", entry->name, files.size());
  return 0;
}
