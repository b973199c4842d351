#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvela {

// The version strings of a file. On this platform a binary's version resource is
// its `.korvela.version` ELF section of Name=Value lines, stamped by the build.
struct TFileInfo {
  std::string CommpanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OriginalFileName, ProductName, ProductVersion, Comments;
  // The fixed version block: signature, structure version, file version (MS, LS),
  // product version (MS, LS), flags mask, flags, OS, type, subtype, date (MS, LS).
  std::array<uint32_t, 13> VsFixedFileInfo{};
  std::string UserDefineValue;
};

class TVersionInfo {
 public:
  TVersionInfo() = default;

  const std::string& FilePath() const { return FFilePath; }
  // Reads the file's version resource when `value` differs from the current path
  // and names an existing file; otherwise nothing changes.
  void SetFilePath(const std::string& value);

  const TFileInfo& FileInfo() const { return FFileInfo; }
  const std::string& CommpanyName() const { return FFileInfo.CommpanyName; }
  const std::string& FileDescription() const { return FFileInfo.FileDescription; }
  const std::string& FileVersion() const { return FFileInfo.FileVersion; }
  const std::string& InternalName() const { return FFileInfo.InternalName; }
  const std::string& LegalCopyright() const { return FFileInfo.LegalCopyright; }
  const std::string& LegalTrademarks() const { return FFileInfo.LegalTrademarks; }
  const std::string& OriginalFileName() const { return FFileInfo.OriginalFileName; }
  const std::string& ProductName() const { return FFileInfo.ProductName; }
  const std::string& ProductVersion() const { return FFileInfo.ProductVersion; }
  const std::string& Comments() const { return FFileInfo.Comments; }

  // Reads `fileName`'s resource into FileInfo (and `userDefineName`'s value when
  // given); false, with nothing changed, when the file has none.
  bool Read(const std::string& fileName, const std::string& userDefineName = "");

 private:
  std::string FFilePath;
  TFileInfo FFileInfo;
};

// The "FileVersion" of a file; "" when the file or its resource is missing.
std::string FileVersionOf(const std::string& fileName);

}  // namespace korvela
