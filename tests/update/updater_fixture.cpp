/*
 * Builds a throwaway installation and a signed package on a web service, runs the update program
 * on them as a child process, and reads back its log and ini file. Serve and Install fill the
 * folders, Spawn starts the program, and Wait or Kill reaps it. Started pids stay in children_
 * until they are reaped. The log lies under TestRoot, outside the per-test folder, and collects
 * the lines of successive runs in one test, so the constructor removes it first.
 * UseShippedUpdater, extraEnv_ and diskFull_ have to be set before the Spawn they should affect.
 */
#include "update/updater_fixture.h"

#include <arpa/inet.h>
#include <glib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "update/pending_hand_over.h"

extern char** environ;

namespace korvela::test {
namespace fs = std::filesystem;

// Gives 32 lower-case hex digits; GLib allocates the text, so it is copied before being freed.
std::string Md5Of(const std::string& content) {
  gchar* sum =
      g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(content.data()), content.size());
  std::string text(sum);
  g_free(sum);
  return text;
}

fs::path TestUpdateKey() { return KORVELA_TEST_UPDATE_KEY; }

namespace {

void RunKxsign(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), KORVELA_KXSIGN_PATH);
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change until the process
  // has ended.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &errors, &status, &error);
  // The wait status is examined only if the spawn succeeded. A failure is recorded without
  // stopping the test, so callers carry on. After the insertion above, arguments[1] is the kxsign
  // command, such as "sign".
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
      << arguments[1] << ": " << (error ? error->message : "") << (errors ? errors : "");
  g_clear_error(&error);
  g_free(errors);
}

}  // namespace

void MakeUpdateKey(const fs::path& secretFile) {
  RunKxsign({"keygen", secretFile.string(), secretFile.string() + ".pub"});
}

void SignFile(const fs::path& file, const fs::path& key) { RunKxsign({"sign", key.string(), file.string()}); }

std::optional<std::string> NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (const ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test comes before the family is
    // read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

namespace {

// Quotes are escaped too, so the result can stand inside a double-quoted attribute.
std::string XmlEscaped(const std::string& s) {
  gchar* e = g_markup_escape_text(s.c_str(), -1);
  std::string text(e);
  g_free(e);
  return text;
}

std::string LogFile() { return (TestRoot() / "updater-log.txt").string(); }

}  // namespace

UpdaterFixture::UpdaterFixture() {
  fs::create_directories(release());
  fs::create_directories(outside());
  fs::create_directories(tmp_ / "served" / "pkg");
  fs::copy_file(KORVELA_TEST_UPDATER_PATH, release() / "updater");
  fs::copy_file(KORVELA_FAKE_MAIN_PATH, mainExe());
  fs::remove(LogFile());
  service_ = std::make_unique<RefService>(tmp_ / "served");
}

UpdaterFixture::~UpdaterFixture() {
  for (pid_t pid : children_) Kill(pid);
}

void UpdaterFixture::Serve(const Package& package) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UpdateInfo ReleaseDate=\"" << package.releaseDate
      << "\" Version=\"2.0\">\n  <UpdateFiles>\n";
  for (const PackageFile& f : package.files) {
    std::string servedName = f.name;
    std::replace(servedName.begin(), servedName.end(), '\\', '/');
    const fs::path served = tmp_ / "served" / "pkg" / servedName;
    // A name such as "../x" or "/x" still goes into the description below, but its content is not
    // written, so that serving it cannot put files outside served/pkg.
    if (f.name.find("..") == std::string::npos && f.name.front() != '/') {
      fs::create_directories(served.parent_path());
      WriteFile(served, f.content);
    }
    // A given md5 or size replaces the true one: content "abc" with size 10 is announced as 10
    // bytes while 3 are served.
    xml << "    <File FileName=\"" << XmlEscaped(f.name) << "\" MD5=\"" << f.md5.value_or(Md5Of(f.content))
        << "\" FileSize=\"" << f.size.value_or(static_cast<long>(f.content.size())) << "\"/>\n";
  }
  xml << "  </UpdateFiles>\n";
  if (!package.scripts.empty()) xml << "  <UpdateScripts FileName=\"" << XmlEscaped(package.scripts) << "\"/>\n";
  if (!package.remain.empty()) xml << "  <RemainFiles FileName=\"" << XmlEscaped(package.remain) << "\"/>\n";
  xml << "</UpdateInfo>\n";
  WriteFile(ServedDescription(), xml.str());
  // Signing comes last because the signature covers the exact bytes of the finished description; a
  // later edit invalidates it.
  SignFile(ServedDescription());
}

std::string UpdaterFixture::SignatureOf(const std::string& text) {
  const fs::path file = tmp_ / "signed.txt";
  WriteFile(file, text);
  SignFile(file);
  return ReadFile(file.string() + ".sig");
}

void UpdaterFixture::Install(const std::string& name, const std::string& content) {
  fs::create_directories((release() / name).parent_path());
  WriteFile(release() / name, content);
}

void UpdaterFixture::UseShippedUpdater() {
  // The constructor has already put the tests' build there, hence the overwrite.
  fs::copy_file(KORVELA_UPDATER_PATH, release() / "updater", fs::copy_options::overwrite_existing);
}

pid_t UpdaterFixture::Spawn(const std::vector<std::string>& arguments, const std::string& hold) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited settings are dropped, so the environment of the test run can neither redirect the
    // log or marker nor hold the program. extraEnv_ is added after this filter and may therefore
    // set such names.
    if (entry.starts_with("KORVELA_DEBUG_LOG=") || entry.starts_with("KORVELA_TEST_UPDATER_") ||
        entry.starts_with("KORVELA_FAKE_MAIN_MARKER="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("KORVELA_DEBUG_LOG=" + LogFile());
  env.push_back("KORVELA_FAKE_MAIN_MARKER=" + marker().string());
  if (!hold.empty()) env.push_back("KORVELA_TEST_UPDATER_HOLD=" + hold);
  env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
  const std::string updater = (release() / "updater").string();
  std::vector<std::string> command{updater};
  if (diskFull_) {
    // A file size limit of 0 makes every write to a file fail (EFBIG, the signal
    // ignored) while creating files still works; "cat" outside the limit appends
    // the program's standard error to the log.
    command = {"/bin/sh", "-c",
               "trap '' XFSZ; { ulimit -f 0 && exec \"$0\" \"$@\"; } 2>&1 >/dev/null | cat >> \"$KORVELA_DEBUG_LOG\"",
               updater};
  }
  // Under the shell, `updater` becomes $0 and these become $@. The pid is then the shell's, and
  // the exit status that of "cat", not of the update program.
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, command.front().c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  children_.push_back(pid);
  return pid;
}

int UpdaterFixture::Wait(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // Once reaped, the pid may be reused by the system, so it must not be left for the
      // destructor to kill.
      children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
      // An end by signal counts as -1, like a timeout.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "process " << pid << " did not end";
  Kill(pid);
  return -1;
}

void UpdaterFixture::Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait ends soon, and afterwards the process can no longer
  // touch the release folder.
  int status = 0;
  ::waitpid(pid, &status, 0);
  children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
}

void UpdaterFixture::Run(const std::vector<std::string>& arguments) { EXPECT_EQ(Wait(Spawn(arguments)), 0); }

std::vector<std::string> UpdaterFixture::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(LogFile()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a half-written line does not match yet. Lines of earlier runs in the
// same test match as well.
bool UpdaterFixture::HasLogLine(const std::string& line) const {
  const std::vector<std::string> lines = LogLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool UpdaterFixture::WaitForLogLine(const std::string& line, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HasLogLine(line)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool UpdaterFixture::WaitForFile(const fs::path& file, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Existence is enough; the content may still be on its way.
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int UpdaterFixture::IniState() const {
  const fs::path ini = release() / "update.ini";
  if (!fs::exists(ini)) return -1;
  GKeyFile* keys = g_key_file_new();
  // Stays -2 when the file exists but cannot be parsed. A missing or non-numeric State reads as 0,
  // the same as a recorded 0.
  int state = -2;
  if (g_key_file_load_from_file(keys, ini.c_str(), G_KEY_FILE_NONE, nullptr))
    state = g_key_file_get_integer(keys, "Update", "State", nullptr);
  g_key_file_free(keys);
  return state;
}

pid_t UpdaterFixture::StartMainProgram() {
  const std::string program = mainExe().string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
  pid_t pid = -1;
  // Passes on this process's environment as it is, without the log and marker paths that Spawn
  // adds.
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  children_.push_back(pid);
  return pid;
}

// The hand-over runs in this process, so the paths go through its own environment for the started
// program to inherit, and are unset afterwards. That program is not in children_: a test has to
// wait for its end through the log. extraEnv_ and diskFull_ do not apply here.
bool UpdaterFixture::HandOverAtStart() {
  ::setenv("KORVELA_DEBUG_LOG", LogFile().c_str(), 1);
  ::setenv("KORVELA_FAKE_MAIN_MARKER", marker().c_str(), 1);
  const bool handedOver = HandOverPendingUpdate(release(), mainExe());
  ::unsetenv("KORVELA_DEBUG_LOG");
  ::unsetenv("KORVELA_FAKE_MAIN_MARKER");
  return handedOver;
}

}  // namespace korvela::test
