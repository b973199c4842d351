#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvela {

// Places a song cache may live, each ending in "/": the user's cache home first,
// then the mount points of local disk filesystems (a real /dev device, mounted
// read-write) that this user can write to, in mount-table order.
std::vector<std::string> GetFixedDrives();
// The same over a given mount table text (the form of /proc/self/mounts).
std::vector<std::string> GetFixedDrives(const std::string& cacheHome, const std::string& mountsText);

// Bytes free for this user on the filesystem holding `drive`; 0 when unknown.
uint64_t GetDriveFreeSpace(const std::string& drive);

// Creates and removes `drive` + "korvelaCache.Tmp"; true when both worked.
bool IsDriveWritable(const std::string& drive);

}  // namespace korvela
