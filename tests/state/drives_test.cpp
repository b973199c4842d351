#include "state/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace korvela {
namespace {

TEST(Drives, OnlyWritableLocalDisksFollowTheCacheHome) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "my disk");
  const std::string d = dir.path().string();
  // One mount a line, as the file has them.
  // clang-format off
  const std::string mounts =
      "/dev/vda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro,nosuid 0 0\n"
      "server:/export /mnt/nfs nfs4 rw,relatime 0 0\n"
      "//host/share /mnt/smb cifs rw 0 0\n"
      "/dev/loop3 /snap/core squashfs ro 0 0\n"
      "/dev/sdb1 " + d + "/my\\040disk ext4 rw 0 0\n"
      "/dev/sdc1 " + d + "/readonly ext4 ro 0 0\n"
      "/dev/sdd1 /no/such/mount ext4 rw 0 0\n"
      "/dev/vda1 / ext4 rw,relatime 0 0\n";
  // clang-format on
  const auto drives = GetFixedDrives("/cache/home", mounts);
  EXPECT_EQ(drives, (std::vector<std::string>{"/cache/home/", "/", d + "/my disk/"}));
  // On this machine: the cache home comes first and every entry ends in "/".
  const auto real = GetFixedDrives();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.front(), (test::TestRoot() / "cache").string() + "/");
}

TEST(Drives, WritableProbeLeavesNothingBehind) {
  test::TempDir dir;
  const std::string root = dir.path().string() + "/";
  EXPECT_TRUE(IsDriveWritable(root));
  EXPECT_FALSE(std::filesystem::exists(dir / "korvelaCache.Tmp"));
  EXPECT_GT(GetDriveFreeSpace(root), 0u);
  EXPECT_EQ(GetDriveFreeSpace(root + "missing/"), 0u);
  EXPECT_FALSE(IsDriveWritable(root + "missing/"));
  // /proc refuses new folders even to root.
  EXPECT_FALSE(IsDriveWritable("/proc/"));
}

}  // namespace
}  // namespace korvela
