// The projects of the data folder and the file operations on them.
//
// Project P owns, in the data folder: P.db (its database), P.ini (its
// plug-in settings), P.db.bu, the backup copies P.db.001, P.db.002, ... and
// P.db2 (the copy an upgrade keeps).  File names compare case-sensitively.
// No operation overwrites a file of another project: a target that exists
// makes it fail before anything moved.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "console/db_options.h"

// A failed project operation; the text is meant for the administrator.
class EProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of the project list.
struct TProjectEntry {
  TDBOptionInfo Info;      // Info.Name is the project name
  bool OldFormat = false;  // the database could not be read
};

class TProjectFolder {
 public:
  explicit TProjectFolder(std::string folder);  // no trailing "/"

  const std::string& Folder() const { return folder_; }
  std::string DBFile(const std::string& name) const { return folder_ + "/" + name + ".db"; }
  std::string IniFile(const std::string& name) const { return folder_ + "/" + name + ".ini"; }

  // Every non-empty "*.db" directly in the folder, in name order, with its
  // settings read.
  std::vector<TProjectEntry> List() const;

  // The first of Base, Base1, Base2, ... that is not in Taken.
  static std::string FreeName(const std::string& Base, const std::vector<std::string>& Taken);
  // A project name is one plain file name: not empty, no "/", not "." or
  // "..", no control character.
  static bool ValidName(const std::string& name);

  // Runs `<tools>/<web program> init <folder> <name>` with the initial setup
  // password in CVSWICK_SETUP_PASSWORD (as the RunAs account when the
  // console is the superuser), checks that it succeeded and made the
  // database, then writes Info.  A failed init leaves no file behind.
  void Create(const TDBOptionInfo& Info, const std::string& setupPassword) const;

  // Copies P.db and P.ini (when present) to the names of To; the copy's
  // notification command is made to name To.
  void Copy(const std::string& From, const std::string& To) const;
  // Renames P.db, P.db.bu, P.ini and the backup copies to To.
  void Rename(const std::string& From, const std::string& To) const;
  // Moves P.db, P.ini and the backup copies to the trash.
  void Delete(const std::string& name) const;

  // The files that a project's rename or delete moves (those present).
  std::vector<std::string> OwnFiles(const std::string& name, bool withBu) const;

 private:
  std::string folder_;
};

// For each repository path that holds a CVSROOT folder but no
// CVSROOT/history file, that file's path (each once).
std::vector<std::string> MissingHistoryFiles(const std::vector<std::string>& repositories);

// The initial password of the setup account given to `init` and shown to
// the administrator: [Setup] SetupPassword of the settings, default "setup".
std::string InitialSetupPassword();

// Moves one file to the freedesktop trash ($XDG_DATA_HOME/Trash); throws
// EProjectError.
void MoveToTrash(const std::string& path);
