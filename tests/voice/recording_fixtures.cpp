/*
 * Builds Ogg Opus samples by running an ffmpeg command through the shell, and answers ShowItems
 * calls on a session bus, noting the URIs received. The bus half works by GLib callbacks, so
 * `owned` and `shown` change only while the main context it was created under is being run; a test
 * has to pump that before checking them.
 */
#include "recording_fixtures.h"

#include <cstdlib>
#include <vector>

namespace korvela::test {
namespace {

// Single-quoted for the shell; fixtures' texts hold no single quote of their own.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

bool MakeRecording(const std::filesystem::path& file, double seconds, int hz, const RecordingTags& tags) {
  // 440 Hz for 1.5 s gives sine=frequency=440:duration=1.500000; the mono tone is then written as
  // two channels.
  std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " +
                        Quoted("sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds)) +
                        " -ac 2 -c:a libopus -b:a 64k";
  const std::vector<std::pair<const char*, const std::string*>> named{
      {"TITLE", &tags.title}, {"ARTIST", &tags.artist}, {"PERFORMER", &tags.performer}, {"DATE", &tags.date}};
  // With title "Older Song", performer "Anna" and the rest empty, only TITLE and PERFORMER are
  // passed.
  for (const auto& [key, value] : named)
    if (!value->empty()) command += " -metadata " + Quoted(std::string(key) + "=" + *value);
  // The output goes last because ffmpeg applies options to the file named after them.
  command += " " + Quoted(file.string());
  return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

FakeFileManager::FakeFileManager(GDBusConnection* bus) : bus_(bus) {
  static const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";
  info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        if (g_strcmp0(method, "ShowItems") == 0) {
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // `uris` is a new iterator to free here, while `&s` lends strings owned by `parameters`;
          // `shown` keeps copies.
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          while (g_variant_iter_next(uris, "&s", &uri)) manager->shown.push_back(uri);
          g_variant_iter_free(uris);
        }
        // A null value replies with an empty tuple, so the caller isn't left waiting for its
        // timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  // Registered before the name is requested, so whoever sees the name finds the object already
  // there.
  object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
  owner_ = g_bus_own_name_on_connection(
      bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->owned = true; },
      nullptr, this, nullptr);
}

FakeFileManager::~FakeFileManager() {
  // The name is given up first, the reverse of the setup.
  g_bus_unown_name(owner_);
  g_dbus_connection_unregister_object(bus_, object_);
  g_dbus_node_info_unref(info_);
}

}  // namespace korvela::test
