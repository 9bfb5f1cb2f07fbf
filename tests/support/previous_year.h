// The 2019 edition of the VAT-return program in a demo installation's users database.
#pragma once

namespace testsupport {

// Adds the program entry of the 2019 edition (procedure 18, year mode 2: key "IVA",
// year "2019", C:\IVASUITE\2019\IVA-2019, catalogues of 3 characters) to the users
// database of the installation in D:\IVASUITE, and gives user 1 every catalogue of it.
// Its program file is not written. Fails the calling test on a database error.
void AddPreviousYearProgram();

}  // namespace testsupport
