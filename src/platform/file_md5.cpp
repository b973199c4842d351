/*
 * Feeds the file to GLib's checksum in 64 KiB blocks, so memory use does not grow with the file.
 */
#include "platform/file_md5.h"

#include <glib.h>

#include <fstream>
#include <memory>
#include <vector>

namespace korvela {

std::string FileMD5(const std::filesystem::path& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_MD5), g_checksum_free);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(buf.data()), in.gcount());
  }
  // The fail bit is set at every normal end of file too, so only bad() tells a read error.
  if (in.bad()) return {};
  return g_checksum_get_string(sum.get());
}

}  // namespace korvela
