// kxpack: scrambles page and data files into the ".kx"/".dat" form the program
// serves, and back.
//   kxpack pack <input> <output> [inner-extension]   (default: the input's extension)
//   kxpack unpack <input> <output>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/replace_file.h"
#include "shell/kx_format.h"

namespace {

bool ReadAll(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Usage() {
  std::fprintf(stderr,
               "usage: kxpack pack <input> <output> [inner-extension]\n"
               "       kxpack unpack <input> <output>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  const std::filesystem::path input = argv[2], output = argv[3];
  std::string data;
  if (!ReadAll(input, data)) {
    std::fprintf(stderr, "kxpack: cannot read %s\n", input.c_str());
    return 1;
  }
  std::string result;
  if (mode == "pack" && argc <= 5) {
    std::string inner = argc == 5 ? argv[4] : input.extension().string();
    if (!inner.empty() && inner[0] == '.') inner.erase(0, 1);
    if (inner.size() > 8) {
      std::fprintf(stderr, "kxpack: an inner extension has at most 8 characters\n");
      return 1;
    }
    result = korvela::ScrambleContent(data, inner);
  } else if (mode == "unpack" && argc == 4) {
    result = korvela::UnscrambleContent(data).content;
  } else {
    return Usage();
  }
  // Written beside the target and renamed over it once it is whole and on disk: a
  // failed write (a full disk, a size limit) leaves no cut-short target behind.
  if (!korvela::WriteFileAtomically(output, result)) {
    std::fprintf(stderr, "kxpack: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
