#include "users_setup.h"

#include "command_options.h"
#include "platform/profile.h"
#include "env/secret_hasher.h"
#include "platform/user_management_db.h"

namespace tools {
namespace {

platform::UmProgram Entry(const UsersSetup& setup, const std::string& key, const std::string& year,
                          const std::string& name, const std::string& folder, const std::string& file_name,
                          int cat_lenght) {
  platform::UmProgram p;
  p.key = key;
  p.year = year;
  p.name = name;
  p.cat_lenght = cat_lenght;
  p.drive = setup.program_drive;
  p.key_drive = setup.program_drive;
  p.archive_drive = setup.archive_drive;
  p.dati_drive = setup.archive_drive;
  p.complete_path = "\\" + setup.root_path + folder;
  p.file_name = file_name;
  return p;
}

}  // namespace

bool CreateUsersDatabase(const UsersSetup& setup, std::string* error) {
  platform::UserManagementDb db(env::PasswordHasher());
  auto fail = [&]() {
    if (error) *error = db.LastError();
    return false;
  };
  if (!db.Create(platform::AccessCodeSetting(), setup.users_db_folder)) return fail();
  platform::UmProgram programs[] = {
      Entry(setup, "IVA", "2020", "IVA 2020", "\\2020\\IVA-2020", "IVA2020.EXE", 3),
      Entry(setup, "IVA", "2019", "IVA 2019", "\\2019\\IVA-2019", "IVA2019.EXE", 3),
      Entry(setup, "VELLDB", "", "Archivi comuni", "\\VELLDB", "", 0),
      Entry(setup, "PRG37", "", "Tabelle della procedura", "\\TABELLE", "", 0),
  };
  for (platform::UmProgram& p : programs) {
    if (!db.PutProgram(p)) return fail();
  }
  platform::UmUser first;
  first.number = 1;
  first.name = setup.first_user_name;
  first.alias = setup.first_user_alias;
  if (!db.AddUser(first, setup.first_user_password)) return fail();
  for (const platform::UmProgram& p : programs) {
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
