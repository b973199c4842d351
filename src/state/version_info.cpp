/*
 * Reads version strings out of an ELF binary's own section. The identification bytes choose the
 * 32-bit or 64-bit layout, FindSection walks the section headers to the named section, and
 * TVersionInfo::Read splits its lines into fields. Each step that fails yields no section, which
 * leaves the fields already held by the object untouched in Read.
 */
#include "state/version_info.h"

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace korvela {
namespace {

constexpr const char* kSectionName = ".korvela.version";
constexpr uint64_t kMaxSectionSize = 64 * 1024;

// Succeeds only when all the bytes were there, so a truncated file shows up as a failed read.
bool ReadAt(std::ifstream& in, uint64_t offset, void* dst, size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(dst), static_cast<std::streamsize>(size));
  return static_cast<size_t>(in.gcount()) == size;
}

// Finds a section by name in an ELF file of either class (native byte order).
template <typename Ehdr, typename Shdr>
std::optional<std::string> FindSection(std::ifstream& in, const char* wanted) {
  Ehdr eh{};
  // The headers are read straight into an array of Shdr, so the entry size in the file must equal
  // the struct's. The index of the name table must lie inside the array, as it is used unchecked
  // below.
  if (!ReadAt(in, 0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 ||
      eh.e_shstrndx >= eh.e_shnum)
    return std::nullopt;
  std::vector<Shdr> sections(eh.e_shnum);
  if (!ReadAt(in, eh.e_shoff, sections.data(), sizeof(Shdr) * sections.size())) return std::nullopt;
  const Shdr& names = sections[eh.e_shstrndx];
  // The size comes from the file; the limit keeps a damaged header from causing a huge allocation.
  if (names.sh_size > 1024 * 1024) return std::nullopt;
  std::string table(names.sh_size, '\0');
  if (!ReadAt(in, names.sh_offset, table.data(), table.size())) return std::nullopt;
  for (const Shdr& s : sections) {
    // sh_name is an offset into the name table and is checked before use. The string's own
    // terminator ends the comparison even if the table's last name has none.
    if (s.sh_name >= table.size() || std::strcmp(table.c_str() + s.sh_name, wanted) != 0) continue;
    // A NOBITS section takes up no bytes in the file, so there is nothing to read at its offset.
    if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxSectionSize) return std::nullopt;
    std::string data(s.sh_size, '\0');
    if (!ReadAt(in, s.sh_offset, data.data(), data.size())) return std::nullopt;
    return data;
  }
  return std::nullopt;
}

std::optional<std::string> ReadVersionSection(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  unsigned char ident[EI_NIDENT]{};
  if (!ReadAt(in, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  if (ident[EI_CLASS] == ELFCLASS64) return FindSection<Elf64_Ehdr, Elf64_Shdr>(in, kSectionName);
  if (ident[EI_CLASS] == ELFCLASS32) return FindSection<Elf32_Ehdr, Elf32_Shdr>(in, kSectionName);
  return std::nullopt;
}

// "a.b.c.d" as the two 32-bit halves of a fixed version number.
std::pair<uint32_t, uint32_t> VersionWords(const std::string& text) {
  uint32_t part[4] = {0, 0, 0, 0};
  std::istringstream s(text);
  std::string item;
  for (int i = 0; i < 4 && std::getline(s, item, '.'); ++i)
    part[i] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)) & 0xFFFF;
  return {part[0] << 16 | part[1], part[2] << 16 | part[3]};
}

}  // namespace

bool TVersionInfo::Read(const std::string& fileName, const std::string& userDefineName) {
  std::optional<std::string> section = ReadVersionSection(fileName);
  if (!section) return false;
  // Filled apart from FFileInfo and moved in at the end, so a file without the section changes
  // nothing.
  TFileInfo info;
  // Runs parallel to kNames: entry i there is stored through pointer i here, so both lists must
  // change together.
  std::string* fields[] = {&info.CommpanyName,   &info.FileDescription, &info.FileVersion,      &info.InternalName,
                           &info.LegalCopyright, &info.LegalTrademarks, &info.OriginalFileName, &info.ProductName,
                           &info.ProductVersion, &info.Comments};
  static const char* const kNames[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                       "LegalCopyright", "LegalTrademarks", "OriginalFileName", "ProductName",
                                       "ProductVersion", "Comments"};
  // The text ends at the first zero byte; without one, the whole section is used.
  std::istringstream lines(section->substr(0, section->find('\0')));
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first "=", so a value may itself contain that character. Lines without one are
    // skipped, and of a repeated name the last value stays.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    for (size_t i = 0; i < std::size(kNames); ++i)
      if (name == kNames[i]) *fields[i] = value;
    if (!userDefineName.empty() && name == userDefineName) info.UserDefineValue = value;
  }
  const auto [fileMS, fileLS] = VersionWords(info.FileVersion);
  const auto [prodMS, prodLS] = VersionWords(info.ProductVersion);
  info.VsFixedFileInfo = {0xFEEF04BD, 0x00010000, fileMS, fileLS, prodMS, prodLS, 0x3F, 0, 0, 0, 0, 0, 0};
  FFileInfo = std::move(info);
  return true;
}

void TVersionInfo::SetFilePath(const std::string& value) {
  std::error_code ec;
  // The same path is not read twice, even if the file has changed since; calling Read directly
  // does read it again.
  if (value == FFilePath || !std::filesystem::is_regular_file(value, ec)) return;
  // Values of the previous file must not pass for this one's.
  FFileInfo = TFileInfo{};
  // The result is not needed: a file without version data still becomes the current path, with all
  // its strings empty.
  Read(value);
  FFilePath = value;
}

// Uses a new object for each call, so the file is read afresh every time.
std::string FileVersionOf(const std::string& fileName) {
  TVersionInfo info;
  info.SetFilePath(fileName);
  return info.FileVersion();
}

}  // namespace korvela
