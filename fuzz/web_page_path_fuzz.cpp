// Page names of the browser interface: the resolver names a regular file
// inside the web-page folder or nothing, whatever the name holds; links and
// dot segments never lead it out of the folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/api/web_pages.h"

namespace {

namespace fs = std::filesystem;

// A page folder with a page, a sub-folder with a page, and links to a file
// beside the folder, to the folder above and to a page inside.
struct Pages {
  fs::path root = vimo::fuzz::scratch().path();
  fs::path folder = root / "pages";

  Pages() {
    fs::create_directories(folder / "css");
    std::ofstream(folder / "index.html") << "<html></html>";
    std::ofstream(folder / "css" / "main.css") << "body{}";
    std::ofstream(root / "secret.txt") << "outside";
    std::error_code ec;
    fs::create_symlink(root / "secret.txt", folder / "secret.html", ec);
    fs::create_directory_symlink(root, folder / "up", ec);
    fs::create_symlink(folder / "index.html", folder / "home.html", ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  static const Pages pages;
  const auto file =
      io::swagger::server::api::resolveWebPage(pages.folder.string(), std::string(vimo::fuzz::text(data, size)));
  if (!file) return 0;
  const std::string folder = fs::canonical(pages.folder).string() + "/";
  check(file->compare(0, folder.size(), folder) == 0, "a page name led out of the web-page folder");
  std::error_code ec;
  check(fs::is_regular_file(*file, ec), "a page name resolved to something that is not a file");
  check(fs::canonical(*file, ec).string() == *file, "a resolved page is not its own canonical path");
  return 0;
}
