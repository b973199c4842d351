#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "bridge/page_call_rules.h"

namespace korvela {

// Which documents get the page objects and whose page calls the program takes:
// the program's own pages (the "local" scheme, or plain files inside the program
// folder) and pages from the song service's origins (its application addresses
// and endpoints). An advertisement or a linked site inside a page is neither, so
// it can neither call into the program nor run script in the main page.
class TPageOrigins {
 public:
  TPageOrigins() = default;
  explicit TPageOrigins(std::filesystem::path programFolder);

  // Replaces the service's addresses; only their origins are kept.
  void SetServiceAddresses(const std::vector<std::string>& addresses);
  bool Allows(const std::string& documentUri) const { return KindOf(documentUri) != TOriginKind::Other; }
  TOriginKind KindOf(const std::string& documentUri) const;

  // "scheme://host[:port]" with scheme and host in lower case and the scheme's
  // default port left out; "" for an address without a host.
  static std::string OriginOf(const std::string& uri);

  // The form the web process receives at start and on each change: "(sas)".
  GVariant* ToVariant() const;  // floating
  static TPageOrigins FromVariant(GVariant* value);

 private:
  std::filesystem::path programFolder_;
  std::set<std::string> serviceOrigins_;
};

// The message that brings a changed list to the web processes.
inline constexpr const char* kPageOriginsMessage = "Korvela.PageOrigins";

}  // namespace korvela
