// Fuzzes the "local" scheme's path handling over a real program folder: the play
// database, the settings and a scrambled data file sit beside and inside the page
// folder, with links leading out of it and a sibling folder whose name starts like
// it. The input is tried as a whole address, as a path under the program folder and
// as a path under the page folder. Whatever is served must be a page or asset that
// really lies inside the page folder, with a content type, and never the bytes of a
// file a page must not read. Addresses that name a path must read back the same
// path from the address made for it.
#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "shell/kx_format.h"
#include "shell/local_file_scheme.h"

namespace {

using namespace korvela;
namespace fs = std::filesystem;

// Every file a page must not read holds this.
constexpr std::string_view kSecret = "NOT-FOR-PAGES";

struct TProgramFolder {
  fs::path root;
  fs::path pages;

  TProgramFolder() {
    char name[] = "/tmp/korvela-local-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    root = fs::canonical(name);
    pages = root / "ui";
    fs::create_directories(pages / "img");
    fs::create_directories(root / "uix");
    fs::create_directories(root / "cache");
    const auto write = [](const fs::path& file, std::string_view content) {
      std::ofstream(file, std::ios::binary) << content;
    };
    write(pages / "index.html", "<html>index</html>");
    write(pages / "app.js", "console.log(1)");
    write(pages / "img" / "a.svg", "<svg/>");
    write(pages / "main.kx", ScrambleContent("<html>main</html>", "html"));
    write(pages / "odd.kx", ScrambleContent("x", "exe"));
    write(pages / "raw.bin", "bin");
    for (const char* file : {"ikx.dat", "linkbook.conf", "update.ini"})
      write(root / file, std::string(kSecret) + " " + file);
    write(pages / "store.dat", ScrambleContent(std::string(kSecret) + " store", "html"));
    write(root / "uix" / "page.html", std::string(kSecret) + " sibling");
    write(root / "cache" / "entry.html", std::string(kSecret) + " cache");
    std::error_code ignored;
    fs::create_symlink(root / "ikx.dat", pages / "leak.html", ignored);
    fs::create_directory_symlink(root, pages / "up", ignored);
    fs::create_directory_symlink(root / "cache", pages / "cached", ignored);
  }
  ~TProgramFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

TProgramFolder& Folder() {
  static TProgramFolder folder;
  return folder;
}

bool Inside(const fs::path& file, const fs::path& folder) {
  const std::string f = file.string(), d = folder.string() + "/";
  return f.compare(0, d.size(), d) == 0;
}

void Check(const std::string& url) {
  TProgramFolder& folder = Folder();
  const std::string path = UrlToLocalPath(url);
  if (!path.empty()) {
    if (path.find('\0') != std::string::npos || !g_utf8_validate(path.data(), -1, nullptr)) std::abort();
    if (path[0] == '/' && UrlToLocalPath(LocalUrlFromPath(path)) != path) std::abort();
  }
  TLumFileScheme scheme(folder.root);
  if (!scheme.ProcessRequest(url)) {
    if (!scheme.FDataStream.empty()) std::abort();
    return;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !Inside(real, folder.pages)) std::abort();
  if (scheme.FStatus != 200 || scheme.FMimeType.empty()) std::abort();
  if (scheme.FDataStream.find(kSecret) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string root = Folder().root.string();
  Check(input);
  Check("local://" + root + "/" + input);
  Check("local://" + root + "/ui/" + input);
  Check("local://localhost" + root + "/ui/" + input);
  return 0;
}
