/*
 * Builds a new users database for an installation and records where it lives. CreateUsersDatabase
 * creates the database, stores four program entries built from the setup's drives and root, adds
 * user 1 and grants that user every entry with all catalogues. The entries must be stored before
 * the grants, which name them by full key. The first failure stops the sequence and reports the
 * database's last error. WriteUsersDatabaseLocation writes the location into drvArc.ini in the
 * suite folder.
 */
#include "users_setup.h"

#include "command_options.h"
#include "platform/profile.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace tools {
namespace {

// Program and key drives come from program_drive, archive and data drives from archive_drive. With
// root IVASUITE and folder \2020\IVA-2020 the path becomes \IVASUITE\2020\IVA-2020.
users::ProgramEntry Entry(const UsersSetup& setup, const std::string& key, const std::string& year,
                          const std::string& name, const std::string& folder, const std::string& file_name,
                          int cat_lenght) {
  users::ProgramEntry p;
  p.Key = key;
  p.Year = year;
  p.name = name;
  p.CatLenght = cat_lenght;
  p.Drive = setup.program_drive;
  p.KeyDrive = setup.program_drive;
  p.ArchiveDrive = setup.archive_drive;
  p.DatiDrive = setup.archive_drive;
  p.CompletePath = "\\" + setup.root_path + folder;
  p.FileName = file_name;
  return p;
}

}  // namespace

bool CreateUsersDatabase(const UsersSetup& setup, std::string* error) {
  users::UserManagementDb db(users::PasswordHasher());
  // Copies the database's last error only when the caller passed a place for it.
  auto fail = [&]() {
    if (error) *error = db.LastError();
    return false;
  };
  if (!db.Create(users::AccessCodeSetting(), setup.users_db_folder)) return fail();
  users::ProgramEntry programs[] = {
      Entry(setup, "IVA", "2020", "IVA 2020", "\\2020\\IVA-2020", "IVA2020.EXE", 3),
      Entry(setup, "IVA", "2019", "IVA 2019", "\\2019\\IVA-2019", "IVA2019.EXE", 3),
      Entry(setup, "VELLDB", "", "Archivi comuni", "\\VELLDB", "", 0),
      Entry(setup, "PRG37", "", "Tabelle della procedura", "\\TABELLE", "", 0),
  };
  for (users::ProgramEntry& p : programs) {
    if (!db.PutProgram(p)) return fail();
  }
  users::UmUser first;
  first.number = 1;
  first.name = setup.first_user_name;
  first.alias = setup.first_user_alias;
  if (!db.AddUser(first, setup.first_user_password)) return fail();
  for (const users::ProgramEntry& p : programs) {
    if (!db.GrantProgram(first.number, p.FullKey(), "*")) return fail();
  }
  return true;
}

bool WriteUsersDatabaseLocation(const std::string& suite_folder, const std::string& location, std::string* error) {
  std::string folder = suite_folder;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  if (!MakeFolderPath(folder, error)) return false;
  if (!platform::WriteProfileString("Drive", "ArchiviUNC", location, folder + "drvArc.ini")) {
    if (error) *error = "cannot write " + folder + "drvArc.ini";
    return false;
  }
  return true;
}

}  // namespace tools
