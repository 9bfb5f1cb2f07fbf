#include "support/previous_year.h"

#include <gtest/gtest.h>

#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace testsupport {

void AddPreviousYearProgram() {
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), "D:\\IVASUITE")) << db.LastError();
  users::UmProgram previous;
  previous.key = "IVA";
  previous.year = "2019";
  previous.name = "IVA 2019";
  previous.cat_lenght = 3;
  previous.drive = "C:";
  previous.complete_path = "\\IVASUITE\\2019\\IVA-2019";
  previous.file_name = "IVA2019.EXE";
  previous.archive_drive = previous.dati_drive = previous.key_drive = "D:";
  ASSERT_TRUE(db.PutProgram(previous)) << db.LastError();
  ASSERT_TRUE(db.GrantProgram(1, "IVA2019", "*")) << db.LastError();
}

}  // namespace testsupport
