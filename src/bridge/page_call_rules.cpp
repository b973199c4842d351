#include "bridge/page_call_rules.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>

namespace korvela {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsWebAddress(const std::string& address) {
  gchar* scheme = g_uri_parse_scheme(address.c_str());
  const std::string s = scheme != nullptr ? Lower(scheme) : "";
  g_free(scheme);
  return s == "http" || s == "https";
}

// A settings write that touches no key the program keeps for itself.
bool TouchesOnlyPageSettings(const std::string& keyValues) {
  const nlohmann::json pairs = nlohmann::json::parse(keyValues, nullptr, false);
  if (!pairs.is_object()) return false;
  for (const auto& [key, value] : pairs.items())
    if (IsProgramOwnedSettingKey(key)) return false;
  return true;
}

enum class Allow { Always, Never, WebAddressOnly, PageSettingsOnly };

struct Rule {
  std::string_view messageName;  // "" for every call no row names
  Allow program, service, other;
};

// Who may call what. A service page can be written by whoever sits on its
// network path (plain http on a cafe network), so it gets the page objects but
// nothing that reaches beyond its own page: no script in the program's pages, no
// links that start local programs, no keys that open the computer to others.
constexpr std::array kRules{
    Rule{"TExtensionJsWindow.ExcuteJsAtMaster", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsWindow.ExcuteJsAtSlave", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsWindow.DoHyperlink", Allow::Always, Allow::WebAddressOnly, Allow::Never},
    Rule{"TExtensionJsApplication.SetSettings", Allow::Always, Allow::PageSettingsOnly, Allow::Never},
    // The user's recordings are their own files: for the program's pages only.
    Rule{"TExtensionJsPlayer.GetRecordings", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsPlayer.DeleteRecording", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsPlayer.PlayRecording", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsPlayer.RevealRecording", Allow::Always, Allow::Never, Allow::Never},
    Rule{"TExtensionJsPlayer.CloseRecording", Allow::Always, Allow::Never, Allow::Never},
    Rule{"", Allow::Always, Allow::Always, Allow::Never},
};

}  // namespace

bool MayShowInWindow(TOriginKind kind) { return kind != TOriginKind::Other; }

bool MayRunScriptIn(TOriginKind kind) { return kind == TOriginKind::Program; }

bool IsProgramOwnedSettingKey(const std::string& key) {
  const std::string k = Lower(key);
  return k.rfind("guest", 0) == 0 || k == "cachedir";
}

bool MayCall(TOriginKind kind, const std::string& messageName, const PageArgs& args) {
  const Rule* rule = &kRules.back();
  for (const Rule& r : kRules)
    if (r.messageName == messageName) {
      rule = &r;
      break;
    }
  const Allow allow = kind == TOriginKind::Program   ? rule->program
                      : kind == TOriginKind::Service ? rule->service
                                                     : rule->other;
  switch (allow) {
    case Allow::Always: return true;
    case Allow::Never: return false;
    case Allow::WebAddressOnly: return IsWebAddress(ArgAsString(args, 0));
    case Allow::PageSettingsOnly: return TouchesOnlyPageSettings(ArgAsString(args, 0));
  }
  return false;
}

}  // namespace korvela
