/*
 * Reads a file byte for byte into a string; an empty file gives an empty string, not nullopt.
 */
#include "update/file_text.h"

#include <fstream>
#include <sstream>

namespace korvela {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

}  // namespace korvela
