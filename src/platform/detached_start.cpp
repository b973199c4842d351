#include "platform/detached_start.h"

#include <glib.h>
#include <unistd.h>

namespace korvela {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void NewSession(gpointer) { ::setsid(); }

}  // namespace

bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder) {
  std::vector<gchar*> argv;
  argv.push_back(const_cast<gchar*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string workFolder = (folder.empty() ? program.parent_path() : folder).string();
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through a short-lived
  // intermediate child, so nobody needs to wait for it.
  const gboolean ok = g_spawn_async(workFolder.empty() ? nullptr : workFolder.c_str(), argv.data(), nullptr,
                                    G_SPAWN_DEFAULT, NewSession, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok;
}

}  // namespace korvela
