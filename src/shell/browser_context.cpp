#include "shell/browser_context.h"

#include "platform/folders.h"

#include <cstdlib>
#include <string>

#include "platform/startup_trace.h"
#include "shell/local_file_scheme.h"

namespace korvela {
namespace {

void ServeLocalRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* folder = static_cast<const std::filesystem::path*>(data);
  TLumFileScheme scheme(*folder);
  if (!scheme.ProcessRequest(webkit_uri_scheme_request_get_uri(request))) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Cannot read %s", webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize length = scheme.FDataStream.size();
  auto* body = new std::string(std::move(scheme.FDataStream));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(scheme.FStatus), scheme.FStatusText.c_str());
  webkit_uri_scheme_response_set_content_type(response, scheme.FMimeType.c_str());
  // The same in headers, so page scripts that fetch a file see its type and length.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", scheme.FMimeType.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
  // Without file access every "local" document is an origin of its own, so a
  // page's scripts and files reach it as cross-origin loads. Only other "local"
  // documents may load from this scheme at all, and it serves only the pages'
  // own files.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

TBrowserContext::TBrowserContext(const std::filesystem::path& programFolder,
                                 const std::filesystem::path& extensionFolder)
    : programFolder_(programFolder), origins_(programFolder) {
  // WebKit's stores are the user's, as the rest of what the program writes: the
  // program folder may belong to root.
  const std::string cache = (UserCacheHome() / "korvela" / "web").string();
  const std::string stored = (UserDataFolder() / "web").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-cache-directory", cache.c_str(),
                                                                   "base-data-directory", stored.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const gchar* languages[] = {"zh-CN", nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);
  webkit_web_context_set_web_extensions_directory(context_, extensionFolder.c_str());
  PublishOrigins(false);
  g_signal_connect(context_, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { TraceStartup("WebProcess"); }), nullptr);

  webkit_web_context_register_uri_scheme(context_, "local", ServeLocalRequest, &programFolder_, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_local(security, "local");
  webkit_security_manager_register_uri_scheme_as_secure(security, "local");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "local");

  settings_ = webkit_settings_new();
  // The pages come through the "local" scheme and reach the service by CORS; no
  // page may read the user's files.
  webkit_settings_set_allow_universal_access_from_file_urls(settings_, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings_, FALSE);
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  // The page's console lines are how the end-to-end tests watch a page they do not
  // host. Off unless asked for: the pages log freely, and users have no use for it.
  // (WebKit writes them to the standard error of the web process, despite the
  // setting's name, as "<url>:<line>:<column>: CONSOLE <LEVEL> <message>".)
  const char* pageConsole = std::getenv("KORVELA_PAGE_CONSOLE");
  if (pageConsole != nullptr && std::string(pageConsole) == "1")
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_, TRUE);
}

TBrowserContext::~TBrowserContext() {
  g_clear_object(&settings_);
  g_clear_object(&context_);
}

WebKitWebView* TBrowserContext::NewView(WebKitWebView* relatedView) const {
  if (relatedView != nullptr)
    return WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relatedView, "settings", settings_, nullptr));
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_, nullptr));
}

void TBrowserContext::SetServiceAddresses(const std::vector<std::string>& addresses) {
  origins_.SetServiceAddresses(addresses);
  PublishOrigins(true);
}

void TBrowserContext::PublishOrigins(bool toRunningProcesses) {
  webkit_web_context_set_web_extensions_initialization_user_data(context_, origins_.ToVariant());
  if (toRunningProcesses)
    webkit_web_context_send_message_to_all_extensions(
        context_, webkit_user_message_new(kPageOriginsMessage, origins_.ToVariant()));
}

std::string BrowserEngineVersion() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace korvela
