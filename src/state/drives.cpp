/*
 * Collects the folders a song cache may use and probes single folders for free space and write
 * access. The parameterless GetFixedDrives creates the cache home, reads the live mount table and
 * hands both to the overload, which does the parsing and filtering. No state is kept between
 * calls, so each answer holds for the moment it was asked.
 */
#include "state/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/folders.h"

namespace korvela {
namespace {

// Mount fields escape blanks and backslashes as three octal digits ("\040").
std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is copied as it stands. "\040" is read in
    // base 8 as 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Compares whole comma-separated items, so "errors=remount-ro" does not count as "ro".
bool HasOption(const std::string& options, const std::string& wanted) {
  std::istringstream s(options);
  std::string item;
  while (std::getline(s, item, ','))
    if (item == wanted) return true;
  return false;
}

bool IsRemovableMediaType(const std::string& type) { return type == "iso9660" || type == "udf" || type == "squashfs"; }

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::vector<std::string> GetFixedDrives(const std::string& cacheHome, const std::string& mountsText) {
  std::vector<std::string> drives;
  auto add = [&](const std::string& dir) {
    const std::string d = WithSlash(dir);
    // A place already listed keeps its first position, so a mount point equal to the cache home is
    // not added again.
    if (std::find(drives.begin(), drives.end(), d) == drives.end()) drives.push_back(d);
  };
  if (!cacheHome.empty()) add(cacheHome);
  std::istringstream lines(mountsText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type, options;
    if (!(fields >> device >> mountPoint >> type >> options)) continue;
    // Decoding follows the split into fields, since a decoded blank would cut a path in two.
    device = DecodeMountField(device);
    mountPoint = DecodeMountField(mountPoint);
    // Disks only: no network, virtual, loop-mounted or optical filesystems.
    if (device.rfind("/dev/", 0) != 0 || device.rfind("/dev/loop", 0) == 0) continue;
    if (IsRemovableMediaType(type) || HasOption(options, "ro")) continue;
    if (::access(mountPoint.c_str(), W_OK) != 0) continue;
    add(mountPoint);
  }
  return drives;
}

std::vector<std::string> GetFixedDrives() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream text;
  text << in.rdbuf();
  // The overload adds the cache home without testing it, so the folder is made first.
  MakeFolders(UserCacheHome(), 0700);
  return GetFixedDrives(UserCacheHome().string(), text.str());
}

uint64_t GetDriveFreeSpace(const std::string& drive) {
  struct statvfs st {};
  if (::statvfs(drive.c_str(), &st) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Widening first keeps the product in 64 bits.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

bool IsDriveWritable(const std::string& drive) {
  // The name is simply appended, so `drive` must end in "/" for the probe to land inside it.
  const std::string probe = drive + "korvelaCache.Tmp";
  if (::mkdir(probe.c_str(), 0700) != 0) return false;
  return ::rmdir(probe.c_str()) == 0;
}

}  // namespace korvela
