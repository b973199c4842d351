// libFuzzer target: update descriptions and SQL scripts as they come off the
// network. Both parsers must take any bytes without crashing, and what they give
// back must keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/release_path.h"
#include "update/sql_script.h"
#include "update/update_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  korvela::TUpdateInfo info;
  const bool parsed = korvela::ParseUpdateInfoText(text, info);
  if (parsed == korvela::IsInfoEmpty(info)) std::abort();
  for (const std::string& entry : info.RemainFiles)
    if (entry.empty()) std::abort();
  for (const korvela::TUpdateScript& script : info.UpdateScripts)
    if (script.FileName.empty()) std::abort();

  for (const std::string& piece : korvela::SplitSqlScript(text)) {
    if (piece.empty() || piece.starts_with("//") || piece.find(';') != std::string::npos) std::abort();
    const unsigned char first = piece.front(), last = piece.back();
    if (first <= ' ' && (first == ' ' || (first >= '\t' && first <= '\r'))) std::abort();
    if (last <= ' ' && (last == ' ' || (last >= '\t' && last <= '\r'))) std::abort();
  }
  // Names from descriptions and from the disk may be any bytes.
  if (korvela::NormalizeSeparators(text).find('\\') != std::string::npos) std::abort();
  korvela::FoldedName(text);
  return 0;
}
