/*
 * Checks the way from a local: address to the bytes a page receives. UrlToLocalPath decodes the
 * address, TLumFileScheme decides whether that path may be served below its program folder, and
 * the type comes from the file's extension or, for a .kx file, from the one stored inside it. One
 * ProcessRequest leaves its answer in the scheme's public fields, which the tests read afterwards.
 * The kxpack tests run the packer as a process of its own, to show that the scheme can serve its
 * output and that a failed write leaves the folder unchanged.
 */
#include "shell/local_file_scheme.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "shell/kx_format.h"
#include "shell/page_location.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

TEST(UrlToLocalPath, FollowsTheAddressRules) {
  // An empty result means the address is refused. The host must be empty or localhost, query and
  // fragment are cut off before the path is used, and both %20 and a plus become a space. %FF is
  // refused as it is not valid UTF-8, and %00 as it would end a C string early.
  const std::pair<const char*, const char*> cases[] = {
      {"local:///opt/kv/ui/Index.kx", "/opt/kv/ui/Index.kx"},
      {"local:///opt/my%20songs/a.kx", "/opt/my songs/a.kx"},
      {"local:///opt/a+b.kx", "/opt/a b.kx"},
      {"local:///opt/a.kx?v=2&x=/y", "/opt/a.kx"},
      {"local:///opt/a.kx#top", "/opt/a.kx"},
      {"local:///opt/%E6%AD%8C.kx", "/opt/歌.kx"},
      {"local://localhost/opt/a.kx", "/opt/a.kx"},
      {"local:/opt/a.kx", ""},
      {"local://opt", ""},
      {"local://otherhost/opt/a.kx", ""},
      {"local:///opt/%FF.kx", ""},
      {"local:///opt/a%00b.kx", ""},
      {"no colon", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(UrlToLocalPath(url), path) << url;
  // Addresses made by the program keep a plus sign of a folder name.
  EXPECT_EQ(UrlToLocalPath(LocalUrlFromPath("/a b/c+d/歌.kx")), "/a b/c+d/歌.kx");
  // A space is written as %20 and never as a plus; a plus in a name has to be escaped, since
  // decoding turns a bare one into a space.
  EXPECT_EQ(LocalUrlFromPath("/a b/x.kx"), "local:///a%20b/x.kx");
}

TEST(MimeTypes, ComeFromTheExtensionExactly) {
  // The match is case-sensitive, so .PNG has no type. An empty type means unknown, also for .kx,
  // whose type depends on its content.
  const std::pair<const char*, const char*> cases[] = {
      {".css", "text/css"},
      {".gif", "image/gif"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".png", "image/png"},
      {".js", "application/javascript"},
      {".html", "text/html"},
      {".htm", "text/html"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".PNG", ""},
      {"", ""},
      {".dat", ""},
      {".kx", ""},
      {".conf", ""},
      {".txt", ""},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(MimeTypeForExtension(ext), type) << ext;
}

TEST(KxFormat, ScramblesAndUnscrambles) {
  const std::string packed = ScrambleContent("<p>歌</p>", "html");
  // Scrambling keeps the length: the packed size is the fixed header plus the bytes of the text.
  ASSERT_EQ(packed.size(), kKxHeaderSize + std::string("<p>歌</p>").size());
  // The first byte is the length of the inner extension, 4 for "html", and the extension follows
  // it.
  EXPECT_EQ(packed[0], 4);
  EXPECT_EQ(packed.substr(1, 4), "html");
  EXPECT_NE(packed.substr(kKxHeaderSize), "<p>歌</p>");
  EXPECT_EQ(UnscrambleContent(packed).content, "<p>歌</p>");
  EXPECT_EQ(UnscrambleContent(packed).innerExtension, "html");
  // A stored length above 8 is cut to 8; a short file yields what is there.
  std::string longHeader = ScrambleContent("x", "abcdefgh");
  longHeader[0] = 20;
  EXPECT_EQ(UnscrambleContent(longHeader).innerExtension, "abcdefgh");
  EXPECT_EQ(UnscrambleContent(std::string("\x02js", 3)).innerExtension, "js");
  EXPECT_EQ(UnscrambleContent(std::string("\x02js", 3)).content, "");
  EXPECT_EQ(UnscrambleContent("").content, "");
}

class LocalScheme : public testing::Test {
 protected:
  fs::path Put(const std::string& name, const std::string& bytes) {
    const fs::path file = root.path() / name;
    fs::create_directories(file.parent_path());
    test::WriteFile(file, bytes);
    return file;
  }
  TLumFileScheme Serve(const fs::path& file, const std::string& query = "") {
    // A new scheme for each request, so no field can hold the answer of an earlier one. The result
    // goes into `served`, as the return value is the scheme.
    TLumFileScheme scheme(root.path());
    served = scheme.ProcessRequest(LocalUrlFromPath(file) + query);
    return scheme;
  }
  test::TempDir root;
  bool served = false;
};

TEST_F(LocalScheme, ServesFilesWithTheirTypes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
    std::string body;
  };
  // The inner extension works with and without its dot, as "html" and ".css" show. An empty file
  // is a success with an empty body.
  const Case cases[] = {
      {"ui/Index.kx", ScrambleContent("<html>首页</html>", "html"), "text/html", "<html>首页</html>"},
      {"ui/app.kx", ScrambleContent("var a=1;", "js"), "application/javascript", "var a=1;"},
      {"ui/style.kx", ScrambleContent("a{}", ".css"), "text/css", "a{}"},
      {"ui/pic.png", "\x89PNG", "image/png", "\x89PNG"},
      {"ui/Page.html", "<b>", "text/html", "<b>"},
      {"ui/guest/icon.svg", "<svg/>", "image/svg+xml", "<svg/>"},
      {"ui/font.woff", "wOFF", "font/woff", "wOFF"},
      {"ui/i18n/en.json", "{}", "application/json", "{}"},
      {"ui/my folder/x.js", "f()", "application/javascript", "f()"},
      {"ui/empty.css", "", "text/css", ""},
  };
  for (const Case& c : cases) {
    // The query is added to every address and must not affect which file is found.
    const TLumFileScheme s = Serve(Put(c.name, c.bytes), "?v=1");
    ASSERT_TRUE(served) << c.name;
    EXPECT_EQ(s.FStatus, 200) << c.name;
    EXPECT_EQ(s.FStatusText, "OK") << c.name;
    EXPECT_EQ(s.FMimeType, c.mime) << c.name;
    EXPECT_EQ(s.FDataStream, c.body) << c.name;
  }
}

TEST_F(LocalScheme, RefusesWhatIsNoPageOrAssetOrLiesBesideThePages) {
  // The first six lie outside ui and are refused even with a servable type, such as Index.html.
  // The others lie in ui but have no known type: a .kx file needs a known inner extension, while
  // songs.dat gains nothing from the "png" stored in it.
  const std::pair<const char*, std::string> cases[] = {
      {"ikx.dat", ScrambleContent("songs", "html")},
      {"linkbook.conf", "[Link]"},
      {"update.ini", "[Update]"},
      {"Index.html", "<p>"},
      {"data/cache/page.html", "<p>"},
      {"data/cache/WebKitCache/Version 16/Records/x", "blob"},
      {"ui/songs.dat", ScrambleContent("{}", "png")},
      {"ui/plain.kx", ScrambleContent("raw", "")},
      {"ui/data.kx", ScrambleContent("raw", "dat")},
      {"ui/pic.PNG", "\x89PNG"},
      {"ui/page.Kx", "<b>"},
      {"ui/notes.txt", "notes"},
      {"ui/noextension", "x"},
  };
  for (const auto& [name, bytes] : cases) {
    const TLumFileScheme s = Serve(Put(name, bytes));
    EXPECT_FALSE(served) << name;
    // A refusal leaves the status at 0 and sets no error code such as 404.
    EXPECT_EQ(s.FStatus, 0) << name;
    EXPECT_EQ(s.FDataStream, "") << name;
  }
  // Climbing out of the page folder, spelled any way.
  TLumFileScheme scheme(root.path());
  // The last two are put together by hand so that their percent signs reach the scheme as written.
  // "..%2Fupdate.ini" is a single name until it is decoded, so the path has to be judged after
  // decoding.
  for (const std::string& url : {LocalUrlFromPath(root.path() / "ui" / ".." / "linkbook.conf"),
                                 "local://" + (root.path() / "ui" / "..%2Fupdate.ini").string(),
                                 "local://" + (root.path() / "ui" / "%2E%2E" / "ikx.dat").string()})
    EXPECT_FALSE(scheme.ProcessRequest(url)) << url;
}

TEST_F(LocalScheme, RefusesWhatIsMissingOrOutsideTheProgramFolder) {
  test::TempDir elsewhere;
  test::WriteFile(elsewhere / "secret.txt", "secret");
  Serve(elsewhere / "secret.txt");
  EXPECT_FALSE(served);
  // Climbing out with ".." or through a link ends outside too.
  Put("ui/x.html", "x");
  // Goes up from ui past the program folder and down into the other one, which works when both
  // temporary folders share a parent. The ui folder exists by now, through Put.
  Serve(root.path() / "ui" / ".." / ".." / elsewhere.path().filename() / "secret.txt");
  EXPECT_FALSE(served);
  fs::create_symlink(elsewhere / "secret.txt", root.path() / "ui" / "link.txt");
  Serve(root.path() / "ui" / "link.txt");
  EXPECT_FALSE(served);
  Serve(root.path() / "ui" / "missing.kx");
  EXPECT_FALSE(served);
  Serve(root.path() / "ui");
  EXPECT_FALSE(served);
  TLumFileScheme scheme(root.path());
  // The path brings its own leading slash, so the address has two in all and the first folder name
  // is read as a host.
  EXPECT_FALSE(scheme.ProcessRequest("local:/" + (root.path() / "ui/x.html").string()));
  EXPECT_EQ(scheme.FStatus, 0);
}

TEST_F(LocalScheme, PageChoicePrefersTheScrambledPage) {
  // Nothing is on disk yet: the .html address is the fallback and is given without the file
  // existing.
  EXPECT_EQ(PageAddressFor(root.path(), "Index"), LocalUrlFromPath(root.path() / "ui" / "Index.html"));
  Put("ui/Index.kx", ScrambleContent("<p>", "html"));
  EXPECT_EQ(PageAddressFor(root.path(), "Index"), LocalUrlFromPath(root.path() / "ui" / "Index.kx"));
  Put("ui/index.kx", ScrambleContent("<p>", "html"));
  // An empty page name stands for "index" in lower case, a different file from Index.kx.
  EXPECT_EQ(PageAddressFor(root.path(), ""), LocalUrlFromPath(root.path() / "ui" / "index.kx"));
}

}  // namespace
}  // namespace korvela

namespace korvela {
namespace {

// Runs kxpack; a `fileSizeLimit` makes every write past that many bytes fail in it
// (EFBIG, as a full disk would), with the signal such writes raise ignored.
int RunKxpack(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::vector<gchar*> argv{const_cast<gchar*>(KORVELA_TEST_KXPACK)};
  for (const std::string& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  // GLib calls this in the child between fork and exec, so the limit never touches the test
  // process. An ignored signal stays ignored across exec, which turns the failing write into an
  // error code for kxpack. It captures nothing, so that it converts to a plain function pointer;
  // the limit comes through `data`.
  const auto limit = [](gpointer data) {
    const rlim_t bytes = *static_cast<rlim_t*>(data);
    if (bytes == RLIM_INFINITY) return;
    const rlimit r{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::signal(SIGXFSZ, SIG_IGN);
  };
  gint status = -1;
  // -1 means that the program could not be started at all.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, limit, &fileSizeLimit, nullptr, nullptr,
                    &status, nullptr))
    return -1;
  // Any non-zero exit or death by a signal becomes 1, so callers can tell only success from
  // failure.
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

TEST(Kxpack, PacksWhatTheSchemeServesAndBack) {
  test::TempDir dir;
  test::WriteFile(dir / "app.js", "var 歌 = 1;");
  std::filesystem::create_directory(dir / "ui");
  // No extension is given, so the packer takes it from app.js; the type served below proves it.
  // The target lies in ui because the scheme refuses pages elsewhere.
  ASSERT_EQ(RunKxpack({"pack", (dir / "app.js").string(), (dir / "ui" / "app.kx").string()}), 0);
  TLumFileScheme scheme(dir.path());
  ASSERT_TRUE(scheme.ProcessRequest(LocalUrlFromPath(dir / "ui" / "app.kx")));
  EXPECT_EQ(scheme.FMimeType, "application/javascript");
  EXPECT_EQ(scheme.FDataStream, "var 歌 = 1;");
  ASSERT_EQ(RunKxpack({"unpack", (dir / "ui" / "app.kx").string(), (dir / "back.js").string()}), 0);
  EXPECT_EQ(test::ReadFile(dir / "back.js"), "var 歌 = 1;");
  EXPECT_NE(RunKxpack({"pack", (dir / "missing.js").string(), (dir / "x.kx").string()}), 0);
  // The fourth argument is the inner extension: these 10 characters exceed the 8 that the header
  // can hold.
  EXPECT_NE(RunKxpack({"pack", (dir / "app.js").string(), (dir / "x.kx").string(), "toolongext"}), 0);

  // The program folder of the build holds the pages packed the same way.
  TLumFileScheme dist(KORVELA_TEST_DIST_DIR);
  ASSERT_TRUE(dist.ProcessRequest(LocalUrlFromPath(std::filesystem::path(KORVELA_TEST_DIST_DIR) / "ui" / "Index.kx")));
  EXPECT_EQ(dist.FMimeType, "text/html");
  EXPECT_NE(dist.FDataStream.find("var PlayerUI"), std::string::npos);
}

// A write that fails leaves the target as it was, no partial file beside it, and
// a non-zero exit.
TEST(Kxpack, FailedWriteLeavesNoPartialTarget) {
  // Each case fails for one reason: a size limit below the input size, a folder in the target's
  // place, or a parent folder that does not exist.
  struct Case {
    const char* label;
    size_t inputSize;
    const char* output;  // in the test folder
    rlim_t fileSizeLimit;
  } cases[] = {
      // A short file fails only when the buffered bytes are written at the close.
      {"short file, size limit, new target", 600, "new.kx", 300},
      {"short file, size limit, old target", 600, "old.kx", 300},
      {"long file, size limit, new target", 50000, "new.kx", 1000},
      {"long file, size limit, old target", 50000, "old.kx", 1000},
      {"target is a folder", 600, "folder.kx", RLIM_INFINITY},
      {"missing folder", 600, "missing/x.kx", RLIM_INFINITY},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::WriteFile(dir / "app.js", std::string(c.inputSize, 'a'));
    test::WriteFile(dir / "old.kx", "old content");
    std::filesystem::create_directory(dir / "folder.kx");
    const std::filesystem::path output = dir / c.output;
    // Taken before the run: true for old.kx and folder.kx, false for the rest. The target must be
    // in the same state afterwards.
    const bool existed = std::filesystem::exists(output);
    EXPECT_NE(RunKxpack({"pack", (dir / "app.js").string(), output.string()}, c.fileSizeLimit), 0) << c.label;
    EXPECT_EQ(std::filesystem::exists(output), existed) << c.label;
    EXPECT_EQ(test::ReadFile(dir / "old.kx"), "old content") << c.label;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order.
    std::sort(names.begin(), names.end());
    // The exact list also catches a temporary file left behind under another name.
    EXPECT_EQ(names, (std::vector<std::string>{"app.js", "folder.kx", "old.kx"})) << c.label;
  }
  // The same limit with room for the whole file is no failure.
  test::TempDir dir;
  test::WriteFile(dir / "app.js", std::string(5000, 'a'));
  EXPECT_EQ(RunKxpack({"pack", (dir / "app.js").string(), (dir / "x.kx").string()}, 100000), 0);
  // More than the 5000 bytes of input, because the header is added.
  EXPECT_GT(std::filesystem::file_size(dir / "x.kx"), 5000u);
}

}  // namespace
}  // namespace korvela
