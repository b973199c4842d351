#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/page_origins.h"

namespace korvela {

// The one browser context of the process, set up once: cache folder "data/cache"
// in the program folder, preferred language zh-CN, the "local" scheme (local,
// secure, CORS-enabled; only the pages and assets of the page folders are served) and the
// folder of the page-objects extension.
class TBrowserContext {
 public:
  TBrowserContext(const std::filesystem::path& programFolder, const std::filesystem::path& extensionFolder);
  ~TBrowserContext();
  TBrowserContext(const TBrowserContext&) = delete;
  TBrowserContext& operator=(const TBrowserContext&) = delete;

  WebKitWebContext* Context() const { return context_; }
  const std::filesystem::path& ProgramFolder() const { return programFolder_; }

  // Settings every web view shares: no page reads local files.
  WebKitSettings* Settings() const { return settings_; }

  // A new web view over this context with the shared settings (a floating
  // reference). Given a related view, the new one lives in that view's web
  // process instead of starting one of its own.
  WebKitWebView* NewView(WebKitWebView* relatedView = nullptr) const;

  // The documents whose page calls are taken (the web processes hold the same list).
  const TPageOrigins& PageOrigins() const { return origins_; }
  // The song service's addresses changed: web processes started later get the new
  // list at start, running ones by message.
  void SetServiceAddresses(const std::vector<std::string>& addresses);

 private:
  void PublishOrigins(bool toRunningProcesses);

  std::filesystem::path programFolder_;
  TPageOrigins origins_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
};

// The engine's version, "2.50.6".
std::string BrowserEngineVersion();

}  // namespace korvela
