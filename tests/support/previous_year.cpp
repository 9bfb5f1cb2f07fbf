/*
 * Opens the users database in D:\IVASUITE, stores a 2019 program entry and grants user 1 every
 * catalogue ("*") of "IVA2019"; each step asserts with the database's last error.
 */
#include "support/previous_year.h"

#include <gtest/gtest.h>

#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace testsupport {

void AddPreviousYearProgram() {
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "D:\\IVASUITE")) << db.LastError();
  users::ProgramEntry previous;
  previous.Key = "IVA";
  previous.Year = "2019";
  previous.name = "IVA 2019";
  previous.CatLenght = 3;
  previous.Drive = "C:";
  previous.CompletePath = "\\IVASUITE\\2019\\IVA-2019";
  previous.FileName = "IVA2019.EXE";
  // The chained assignment gives the archive, data and key drives the same "D:".
  previous.ArchiveDrive = previous.DatiDrive = previous.KeyDrive = "D:";
  ASSERT_TRUE(db.PutProgram(previous)) << db.LastError();
  ASSERT_TRUE(db.GrantProgram(1, "IVA2019", "*")) << db.LastError();
}

}  // namespace testsupport
