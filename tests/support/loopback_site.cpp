/*
 * Answers HTTP requests on an IPv4 loopback port with one fixed page. The port is known only once
 * the server listens, so the URL is read back from it afterwards. The handler holds a raw pointer
 * to the object, which must therefore outlive the server's last request.
 */
#include "support/loopback_site.h"

#include <libsoup/soup.h>

namespace korvela::test {

LoopbackSite::LoopbackSite(std::string html) : html_(std::move(html)) {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(
      server_, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        const std::string& page = static_cast<LoopbackSite*>(self)->html_;
        soup_server_message_set_status(msg, 200, nullptr);
        // The response gets its own copy of the page's bytes.
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
      },
      this, nullptr);
  // Port 0 lets the system pick a free one.
  soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) {
    gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    url_ = text;
    g_free(text);
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackSite::~LoopbackSite() { g_object_unref(server_); }

}  // namespace korvela::test
