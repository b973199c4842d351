/*
 * Supplies endpoint settings by calling exported functions of a shared library. Each getter opens
 * the library, resolves one export, turns the result into a value of its own and closes the
 * library again, so no pointer into it outlives the call.
 */
#include "service/link_book.h"

#include <dlfcn.h>
#include <glib.h>

#include "platform/folders.h"

namespace korvela {
namespace {

// Opens the library for one call and closes it again, whatever happens.
class LibraryHandle {
 public:
  explicit LibraryHandle(const std::filesystem::path& file) : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LibraryHandle() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  // The null test is needed: with glibc a null handle makes dlsym search the libraries already
  // loaded, not fail.
  void* Symbol(const char* name) const { return handle_ == nullptr ? nullptr : ::dlsym(handle_, name); }

 private:
  void* handle_;
};

std::string Utf16ToUtf8(const char16_t* text) {
  if (text == nullptr) return {};
  // The -1 means the text ends at its zero unit. Invalid UTF-16, such as a lone surrogate, gives
  // null and so an empty string.
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, nullptr);
  if (utf8 == nullptr) return {};
  std::string out(utf8);
  g_free(utf8);
  return out;
}

}  // namespace

TLinkBookLibrary::TLinkBookLibrary(std::filesystem::path library) : library_(std::move(library)) {}

std::string TLinkBookLibrary::Text(const char* exportName) {
  LibraryHandle lib(library_);
  auto fn = reinterpret_cast<const char16_t* (*)()>(lib.Symbol(exportName));
  // The returned string is built before `lib` is destroyed, so the library's text is still mapped
  // while it is converted.
  return fn == nullptr ? std::string() : Utf16ToUtf8(fn());
}

std::string TLinkBookLibrary::GetProtocolVersion() { return Text("GetProtocolVersion"); }
std::string TLinkBookLibrary::GetProtocolUrls() { return Text("GetProtocolUrls"); }
std::string TLinkBookLibrary::GetCookieDomain() { return Text("GetCookieDomain"); }
std::string TLinkBookLibrary::GetDetectUrlDefault() { return Text("GetDetectUrlDefault"); }

int32_t TLinkBookLibrary::GetRepeatCount() {
  LibraryHandle lib(library_);
  auto fn = reinterpret_cast<int32_t (*)()>(lib.Symbol("GetRepeatCount"));
  return fn == nullptr ? 0 : fn();
}

std::shared_ptr<ILinkBook> ProgramLinkBook() {
  // Nothing is loaded here; a missing library shows only as empty or zero values from the getters.
  return std::make_shared<TLinkBookLibrary>(ProgramFolder() / kLinkBookFileName);
}

}  // namespace korvela
