// libFuzzer target: update descriptions, their signatures and addresses, and SQL
// scripts as they come off the network. The parsers must take any bytes without
// crashing, and what they give back must keep their promises.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "update/release_path.h"
#include "update/sql_script.h"
#include "update/update_http.h"
#include "update/update_info.h"
#include "update/update_signature.h"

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

  // No bytes pass as signed by a key whose secret half nobody kept; a key is read
  // only from its two written forms.
  static const std::optional<korvela::TUpdateKey> key =
      korvela::ParseUpdateKey("e052a3a24bc83098c66de468a30458a61965739ff8c6cd42a86d39ee2d912245");
  if (!key) std::abort();
  const std::string_view signature = text.substr(0, std::min<size_t>(text.size(), korvela::kUpdateSignatureSize));
  if (korvela::IsSignedBy(text.substr(signature.size()), signature, *key)) std::abort();
  if (korvela::ParseUpdateKey(text) && text.size() != 64 && text.size() != 44) std::abort();
  // Under the key's rule an address is asked only over https or plain http.
  const std::string address(text);
  if (korvela::WhyRefusedAddress(address, {std::chrono::seconds(1), "", true}).empty() &&
      g_ascii_strncasecmp(address.c_str(), "http", 4) != 0)
    std::abort();
  return 0;
}
