/*
 * Turns an XML update description into a TUpdateInfo. ParseUpdateInfoText loads the text and
 * passes the document to ParseUpdateInfo, which reads files from one element each, but scripts and
 * kept prefixes from a single ";"-joined attribute. pugixml answers a missing node or attribute
 * with an empty one, so an absent section simply adds nothing.
 */
#include "update/update_info.h"

#include <charconv>
#include <pugixml.hpp>

#include "platform/int_text.h"
#include "update/release_path.h"
#include "update/text_list.h"

namespace korvela {
namespace {

// A dot counts only in the last path part: "v1.2/run" has no type, while "v1.2/Run.SQL" gives
// "sql".
std::string ScriptTypeOf(const std::string& fileName) {
  const std::string name = NormalizeSeparators(fileName);
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string type = name.substr(dot + 1);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

}  // namespace

bool IsInfoEmpty(const TUpdateInfo& info) {
  return info.UpdateFiles.empty() && info.UpdateScripts.empty() && info.RemainFiles.empty();
}

bool ParseUpdateInfo(const pugi::xml_document& document, TUpdateInfo& info) {
  const pugi::xml_node root = document.document_element();
  if (!root) return false;
  for (const pugi::xml_node file : root.child("UpdateFiles").children("File")) {
    TUpdateFile item;
    item.FileName = file.attribute("FileName").value();
    item.MD5 = file.attribute("MD5").value();
    const auto size = ParseInt32(file.attribute("FileSize").value(), TIntText::PlusAndBlanks);
    // Entries read before the bad size stay in info; this one and those after it are left out.
    if (!size) break;
    item.FileSize = *size;
    info.UpdateFiles.push_back(std::move(item));
  }
  for (std::string& name : SplitList(root.child("UpdateScripts").attribute("FileName").value())) {
    TUpdateScript script;
    // Must come before the move below, which empties name.
    script.ScriptType = ScriptTypeOf(name);
    script.FileName = std::move(name);
    info.UpdateScripts.push_back(std::move(script));
  }
  for (std::string& entry : SplitList(root.child("RemainFiles").attribute("FileName").value()))
    info.RemainFiles.push_back(std::move(entry));
  return !IsInfoEmpty(info);
}

bool ParseUpdateInfoText(std::string_view text, TUpdateInfo& info) {
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size())) return false;
  return ParseUpdateInfo(document, info);
}

}  // namespace korvela
