// The users database of a new installation: created with its first user and the
// program entries of the installation.
#pragma once

#include <string>

namespace tools {

struct UsersSetup {
  // Where the database file is created (Windows form or host path). The program looks
  // for it at the location named by the suite folder's "drvArc.ini" followed by the
  // suite folder without its drive (WriteUsersDatabaseLocation).
  std::string users_db_folder;
  std::string program_drive;  // "C:": Drive and KeyDrive of the entries
  std::string archive_drive;  // "D:": ArchiveDrive and DatiDrive of the entries
  std::string root_path;      // the installation root without drive ("IVASUITE")
  std::string first_user_name = "ADMIN";
  std::string first_user_alias = "ADMIN";
  // Empty: a random password nobody knows (the user signs in by number only); set one
  // later with "datmove-tool users passwd 1".
  std::string first_user_password;
};

// Creates the users database (accepting the access-code setting) with user number 1 and
// the program entries
//   IVA2020  procedure 18, year mode 1: Key "IVA", Year "2020", CatLenght 3,
//            CompletePath "\" + root + "\2020\IVA-2020", FileName "IVA2020.EXE";
//   IVA2019  procedure 18, year mode 2: the same for 2019;
//   VELLDB   procedure 16, year mode 0 (the shared database): CompletePath
//            "\" + root + "\VELLDB";
//   PRG37    procedure 37, year mode 0 (the tables database): "\" + root + "\TABELLE";
// user 1 has a right to all four with every catalogue. False with `error` when the
// database exists already or cannot be written.
bool CreateUsersDatabase(const UsersSetup& setup, std::string* error);

// Writes [Drive] ArchiviUNC = `location` into `suite_folder` + "drvArc.ini" (the file the
// program reads to find the users database). False with `error` when it cannot.
bool WriteUsersDatabaseLocation(const std::string& suite_folder, const std::string& location, std::string* error);

}  // namespace tools
