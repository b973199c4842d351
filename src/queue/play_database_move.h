#pragma once

#include <filesystem>
#include <functional>

namespace korvela {

// The points of a move that a crash may come between.
enum class TDatabaseMoveStep {
  Recorded,    // the move's record names where it comes from
  Copied,      // the copy beside the new place is whole and on disk
  Renamed,     // the copy took the new name: the move has happened
  OldRemoved,  // the old file and its journals are gone
};

// Moves a play database from `from` (the program folder's, as earlier versions kept
// it) to `to` (the user's data folder) once, so that a crash at any point loses
// nothing: the old file stays until the copy has taken its new name, and a record
// beside the new place ("<to>.from") says which old file the move may remove when a
// later start finds it interrupted. An old file in a folder this user cannot write
// is not theirs to move, and a user who already has a database keeps it (the other
// file stays where it is). `afterStep` runs after each step (tests end the process
// there). True when `to` is the user's database afterwards and nothing is left to move.
bool MovePlayDatabase(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::function<void(TDatabaseMoveStep)>& afterStep = {});

// The program folder's play database moved to this user's data folder, when there is one to move.
void MoveProgramFolderPlayDatabase();

}  // namespace korvela
