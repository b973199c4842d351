#pragma once

#include <filesystem>
#include <string>

namespace korvela {

// Full path of the running executable (from /proc/self/exe).
std::filesystem::path ProgramFile();

// The program folder: where the running executable lies. Every installed file
// (pages, companion programs, "update.ini") is found from here.
std::filesystem::path ProgramFolder();

// Whether this user may write the program folder: a copy of their own (the build's
// dist/, an unpacked copy) that updates itself. A folder they cannot write was
// installed by root or a package manager, and updates come from there.
bool ProgramFolderIsTheUsers();

// The executable's file name without its extension ("korvela").
std::string ProgramBaseName();

// Per-user data folder: $XDG_DATA_HOME/korvela (default ~/.local/share/korvela);
// the program folder when neither variable nor HOME gives one. Not created here.
std::filesystem::path UserDataFolder();

// Whether the user's data folder exists (made here when missing) and this user may
// write it: without it the queue and history cannot be kept.
bool UserDataFolderWritable();

// Per-user cache home: $XDG_CACHE_HOME (default ~/.cache).
std::filesystem::path UserCacheHome();

// Private runtime folder for sockets and locks: $XDG_RUNTIME_DIR/korvela, or
// /tmp/korvela-<uid> without it. Created with mode 0700; refused (empty path)
// when it exists but is not a folder owned by this user.
std::filesystem::path RuntimeFolder();

// Creates `dir` and its missing parents with the given mode for the new ones.
bool MakeFolders(const std::filesystem::path& dir, unsigned mode = 0700);

}  // namespace korvela
