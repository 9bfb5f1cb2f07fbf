#include "env/user_management.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/context.h"
#include "env/box_recorder.h"
#include "env/env_state.h"
#include "env/shutdown.h"
#include "platform/message_box.h"
#include "support/temp_root.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace env {
namespace {

// Folder handed to Create and Initialize; the DATMOVE_CWD set in SetUp makes SuiteFolder resolve
// to this same folder.
constexpr char kUsersFolder[] = "C:\\IVASUITE\\";

// A process holding the users database in a given state until Finish: the body runs on
// its own connection; the parent goes on once the body is done.
class OtherProcess {
 public:
  // The constructor returns only after the child has run body and written one byte on the up pipe,
  // so the child's database state is in place before the parent goes on. The child then blocks on
  // the down pipe until Finish closes its write end. It exits with 0 when Initialize and body both
  // succeed, 1 when either fails, and 3 when the ready byte could not be written.
  explicit OtherProcess(std::function<bool(users::UserManagementDb&)> body) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    // Each side closes the pipe ends it does not use, so a read sees end of file once the other
    // side closes its end.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      // The child opens its own connection, so its locks and rows belong to a separate process.
      users::UserManagementDb db(users::PasswordHasher());
      int status = db.Initialize(users::AccessCodeSetting(), kUsersFolder) && body(db) ? 0 : 1;
      char byte = 'r';
      if (::write(up[1], &byte, 1) != 1) status = 3;
      // Reads until end of file, which comes when Finish closes release_.
      while (::read(down[0], &byte, 1) > 0) {
      }
      ::_exit(status);
    }
    ::close(up[1]);
    ::close(down[0]);
    ready_ = up[0];
    release_ = down[1];
    char byte;
    // Blocks until the child signals that body has run.
    EXPECT_EQ(::read(ready_, &byte, 1), 1);
  }
  // Ends the process; its exit status (0: the body succeeded).
  int Finish() {
    ::close(release_);
    ::close(ready_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int release_ = -1;
};

// SetUp builds the users database afresh for each test. It points the archive context at D: for
// archives, C: for programs and the 2020 program base. TearDown resets the context.
class UserManagementTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    ::setenv("DATMOVE_CWD", "C:\\IVASUITE\\BIN", 1);  // the TempRoot restores it
    // An attach needs drvArc.ini with an ArchiviUNC drive; one fatal test removes it.
    root_.WriteFile(SuiteFile("drvArc.ini"), "[Drive]\r\nArchiviUNC=C:\r\n");
    users::UserManagementDb db(users::PasswordHasher());
    ASSERT_TRUE(db.Create(users::AccessCodeSetting(), kUsersFolder)) << db.LastError();
    // Both years are stored so year mode 2 finds the 2019 entry, while only the 2020 entry's Id is
    // kept for the lock tests.
    for (const char* year : {"2020", "2019"}) {
      users::ProgramEntry iva;
      iva.Key = "IVA";
      iva.Year = year;
      iva.CatLenght = 3;
      iva.Drive = "C:";
      iva.ArchiveDrive = "D:";
      iva.DatiDrive = "D:";
      iva.CompletePath = std::string("\\IVASUITE\\") + year + "\\IVA-" + year;
      ASSERT_TRUE(db.PutProgram(iva));
      if (iva.Year == "2020") program_id_ = iva.Id;
    }
    users::UmUser rossi;
    rossi.name = "ROSSI";
    rossi.alias = "MR";
    // ROSSI appears as user 1 and BIANCHI as user 2 in the tests below; only ROSSI gets a right,
    // to IVA2020 catalogue 001.
    ASSERT_TRUE(db.AddUser(rossi, ""));
    ASSERT_TRUE(db.GrantProgram(rossi.number, "IVA2020", "001"));
    users::UmUser bianchi;
    bianchi.name = "BIANCHI";
    ASSERT_TRUE(db.AddUser(bianchi, ""));
    // The setup connection is closed so the code under test opens the file on its own.
    db.Close();

    archive::Context() = archive::ArchiveContext{};
    archive::Context().archive_drive = "D:";
    archive::Context().program_drive = "C:";
    archive::Context().program_base = "\\IVASUITE\\2020\\IVA-2020";
    // The first hook counts reads of the current user's settings. Tests compare the count with 0
    // or 1 to see whether a start went far enough to read them.
    SetUserManagementHooks({[this](CurrentUserRecord&) { ++settings_read_; }, nullptr});
  }

  void TearDown() override { archive::Context() = archive::ArchiveContext{}; }

  std::filesystem::path SuiteFile(const std::string& name) const { return root_.Drive('c') / "IVASUITE" / name; }

  // Runs SQL on the users database behind the component's back.
  void Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(SuiteFile(users::kUsersDatabaseFileName).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // Opens a fresh connection each time; it returns -1 when the query yields no row, as for an
  // unknown table.
  int Count(const std::string& table) const {
    sqlite3* db = nullptr;
    sqlite3_open(SuiteFile(users::kUsersDatabaseFileName).c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &st, nullptr);
    int count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
  }

  // Connects, then starts a session for the VAT return procedure in year mode 1 as program
  // DATMOVE; in these tests it signs in a new temporary user.
  bool StartAsTemporaryUser() {
    return ConnectUserManagement(UsersDatabasePath()) && StartUserSession(kVatReturnProcedure, 1, "DATMOVE");
  }

  int settings_read_ = 0;
  // The test's own env state, bound while it lives.
  EnvState env_;
  EnvStateBinding env_binding_{env_};
  int64_t program_id_ = 0;
};

// A trailing BIN folder in DATMOVE_CWD is dropped, a folder without one gets a final backslash,
// and a drive root stays as it is. DbUtenti in DrvUte.ini moves the database location, and the
// path then appends the suite folder's own name. JoinUsersDatabasePath shows the same rule with a
// UNC share.
TEST_F(UserManagementTest, LocationsFollowTheSuiteFolder) {
  EXPECT_EQ(SuiteFolder(), "C:\\IVASUITE\\");
  EXPECT_EQ(UsersDatabasePath(), "C:\\IVASUITE\\");
  root_.WriteFile(SuiteFile("DrvUte.ini"), "[Drive]\r\nDbUtenti=E:\\UTENTI\\\r\n");
  EXPECT_EQ(UsersDatabaseLocation(), "E:\\UTENTI\\");
  EXPECT_EQ(UsersDatabasePath(), "E:\\UTENTI\\IVASUITE\\");

  struct Case {
    const char* cwd;
    const char* suite;
  } cases[] = {{"D:\\SUITE\\BIN", "D:\\SUITE\\"}, {"D:\\SUITE", "D:\\SUITE\\"}, {"D:\\", "D:\\"}};
  for (const Case& c : cases) {
    ::setenv("DATMOVE_CWD", c.cwd, 1);
    EXPECT_EQ(SuiteFolder(), c.suite) << c.cwd;
  }
  EXPECT_EQ(JoinUsersDatabasePath("\\\\SRV\\DATA", "D:\\SUITE\\"), "\\\\SRV\\DATA\\SUITE\\");
}

// With procedure 18, year mode 1 gives the 2020 key, modes 2 and 5 the 2019 key, and mode 0 the
// bare key; procedure 16 maps to VELLDB.
TEST_F(UserManagementTest, ProgramKeys) {
  struct Case {
    int16_t procedure, year_mode;
    const char* key;
  } cases[] = {{18, 1, "IVA2020"}, {18, 2, "IVA2019"}, {18, 5, "IVA2019"}, {18, 0, "IVA"}, {16, 0, "VELLDB"}};
  for (const Case& c : cases) EXPECT_EQ(ProgramKey(c.procedure, c.year_mode), c.key) << c.procedure;
}

// Signing in by number attaches ROSSI and reads his settings once, but registers no running
// program. Ending the session leaves the context's user number in place.
TEST_F(UserManagementTest, AStartWithAUserNumberNeverStartsTheProgram) {
  envtest::BoxRecorder boxes;
  archive::Context().user_number = 1;
  ASSERT_TRUE(AttachUserByNumber(kVatReturnProcedure, 1, true));
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.AllText();
  EXPECT_EQ(CurrentUser().Number, 1);
  EXPECT_EQ(CurrentUser().name, "ROSSI");
  EXPECT_EQ(CurrentUser().Alias, "MR");
  EXPECT_TRUE(SignedInByNumber());
  EXPECT_FALSE(ProgramStarted());
  EXPECT_EQ(settings_read_, 1);
  EXPECT_EQ(CurrentProgramEntry().Key, "IVA");
  EXPECT_EQ(DataDrive(), "D:");
  EXPECT_EQ(Count("running"), 0);

  // The previous year's entry is known to the database though the user has no right to it.
  EXPECT_EQ(GetProgramEntry(kVatReturnProcedure, 2).CompletePath, "\\IVASUITE\\2019\\IVA-2019");
  // An unknown procedure gives an entry whose Id is 0.
  EXPECT_EQ(GetProgramEntry(48, 2).Id, 0);

  EndUserSession(false);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(archive::Context().user_number, 1);
}

// A NULL file_lav column gives no value, and an empty column gives an empty string; an unknown
// program also gives no value.
TEST_F(UserManagementTest, ProgramEntriesCarryFileLav) {
  Sql("UPDATE programs SET file_lav = 'AZ1' WHERE year = '2020'; UPDATE programs SET file_lav = '' WHERE year = "
      "'2019'");
  envtest::BoxRecorder boxes;
  archive::Context().user_number = 1;
  ASSERT_TRUE(AttachUserByNumber(kVatReturnProcedure, 1, false)) << boxes.AllText();
  EXPECT_EQ(CurrentProgramEntry().FileLav, std::optional<std::string>("AZ1"));
  // The user's own program, the database's entry without a right to it, an unknown one.
  EXPECT_EQ(GetProgramEntry(kVatReturnProcedure, 1).FileLav, std::optional<std::string>("AZ1"));
  EXPECT_EQ(GetProgramEntry(kVatReturnProcedure, 2).FileLav, std::optional<std::string>(""));
  EXPECT_FALSE(GetProgramEntry(48, 2).FileLav.has_value());

  Sql("UPDATE programs SET file_lav = NULL WHERE year = '2020'");
  // A fresh EnvState drops the first session's state before the second start.
  env_ = EnvState{};
  ASSERT_TRUE(StartAsTemporaryUser()) << boxes.AllText();
  EXPECT_FALSE(CurrentProgramEntry().FileLav.has_value());
  EXPECT_EQ(CurrentProgramEntry().CompletePath, "\\IVASUITE\\2020\\IVA-2020");
  EndUserSession(false);
}

// Attaching with false as the third argument leaves the settings unread. With a catalogue length
// on the entry, a catalogue not granted to the user is refused. The last argument decides whether
// the refusal is shown, as a warning followed by the grant hint. Setting cat_lenght to 0 turns the
// check off.
TEST_F(UserManagementTest, CataloguesAreCheckedWhenTheEntryHasACatalogueLength) {
  archive::Context().user_number = 1;
  ASSERT_TRUE(AttachUserByNumber(kVatReturnProcedure, 1, false));
  EXPECT_EQ(settings_read_, 0);
  envtest::BoxRecorder boxes;
  EXPECT_TRUE(IsCatalogueEnabled("001", 0, 0, true));
  EXPECT_FALSE(IsCatalogueEnabled("002", 0, 0, false));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_FALSE(IsCatalogueEnabled("002", 0, 0, true));
  ASSERT_EQ(boxes.boxes().size(), 2u);
  EXPECT_EQ(boxes.boxes()[0].number, kMsgNoAccess);
  EXPECT_EQ(boxes.boxes()[0].style, platform::kMbIconWarning);
  EXPECT_EQ(boxes.boxes()[0].text, "L'utente ROSSI non ha l'accesso all'archivio di lavoro nella Diveraru Zadovi.");
  // Then the command that grants the right.
  EXPECT_EQ(boxes.boxes()[1].number, kMsgGrantHint);
  EXPECT_EQ(boxes.boxes()[1].style, platform::kMbIconInfo);
  EXPECT_EQ(boxes.boxes()[1].text, "L'accesso si concede con: datmove-tool users grant 1 IVA2020 002");

  Sql("UPDATE programs SET cat_lenght = 0 WHERE year = '2020'");
  env_ = EnvState{};
  ASSERT_TRUE(AttachUserByNumber(kVatReturnProcedure, 1, false));
  EXPECT_TRUE(IsCatalogueEnabled("002", 0, 0, true));
}

// A number with no user, or a user without a right to IVA2020, fails the attach and resets the
// context's user number to 0. It shows the no-access box, followed by the grant hint only for a
// known user.
TEST_F(UserManagementTest, AUserNumberWithoutUserOrRightSignsNobodyIn) {
  struct Case {
    int16_t number;
    const char* text;
    const char* grant;  // the command named after it ("" when the user is unknown)
  } cases[] = {
      {7, "L'utente n. 7 non ha l'accesso al programma IVA2020 nella Diveraru Zadovi.", ""},
      {2, "L'utente BIANCHI non ha l'accesso al programma IVA2020 nella Diveraru Zadovi.",
       "L'accesso si concede con: datmove-tool users grant 2 IVA2020"},
  };
  for (const Case& c : cases) {
    envtest::BoxRecorder boxes;
    env_ = EnvState{};
    archive::Context().user_number = c.number;
    EXPECT_FALSE(AttachUserByNumber(kVatReturnProcedure, 1, true));
    EXPECT_EQ(archive::Context().user_number, 0);
    ASSERT_EQ(boxes.boxes().size(), *c.grant == '\0' ? 1u : 2u) << c.number;
    EXPECT_EQ(boxes.boxes()[0].number, kMsgNoAccess);
    EXPECT_EQ(boxes.boxes()[0].text, c.text);
    if (*c.grant != '\0') {
      EXPECT_EQ(boxes.boxes()[1].text, c.grant);
    }
  }
  EXPECT_EQ(settings_read_, 0);
}

// A temporary start creates TEMP01 with the number right after kFirstTemporaryUser and records the
// program in running. Ending the session removes both the running row and the temporary user.
TEST_F(UserManagementTest, ATemporaryUserStartRegistersTheProgramUntilTheEnd) {
  envtest::BoxRecorder boxes;
  ASSERT_TRUE(StartAsTemporaryUser()) << boxes.AllText();
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.AllText();
  EXPECT_EQ(CurrentUser().Number, users::kFirstTemporaryUser + 1);
  EXPECT_EQ(CurrentUser().name, "TEMP01");
  EXPECT_EQ(CurrentUser().Alias, "");
  EXPECT_EQ(archive::Context().user_number, users::kFirstTemporaryUser + 1);
  EXPECT_EQ(ProgramName(), "DATMOVE");
  EXPECT_TRUE(ProgramStarted());
  EXPECT_FALSE(SignedInByNumber());
  EXPECT_EQ(settings_read_, 1);
  EXPECT_EQ(Count("running"), 1);
  EXPECT_TRUE(IsCatalogueEnabled("555", 0, 0, true));

  EXPECT_EQ(Count("users"), 3);
  EndUserSession(false);
  EXPECT_FALSE(ProgramStarted());
  EXPECT_EQ(Count("running"), 0);
  EXPECT_EQ(Count("users"), 2);  // the temporary user went with the session
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.AllText();
}

// A wrong password, an empty password and an unknown name all give the same refusal box. The right
// password without a right to the program gives the no-access pair. A successful sign-in puts the
// person's number into the archive context and creates no temporary user.
TEST_F(UserManagementTest, APersonSignsInByNameWithThePassword) {
  {
    users::UserManagementDb db(users::PasswordHasher());
    ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), kUsersFolder)) << db.LastError();
    users::UmUser verdi;
    verdi.name = "VERDI";
    verdi.alias = "GV";
    ASSERT_TRUE(db.AddUser(verdi, "parola giusta"));
    ASSERT_TRUE(db.GrantProgram(verdi.number, "IVA2020", "*"));
    users::UmUser neri;
    neri.name = "NERI";
    ASSERT_TRUE(db.AddUser(neri, "sua"));
  }
  struct Case {
    const char* name;
    const char* password;
    std::vector<int32_t> boxes;
  };
  const Case refused[] = {
      {"VERDI", "parola sbagliata", {kMsgSignInRefused}},
      {"VERDI", "", {kMsgSignInRefused}},
      {"SCONOSCIUTO", "parola giusta", {kMsgSignInRefused}},
      {"NERI", "sua", {kMsgNoAccess, kMsgGrantHint}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    envtest::BoxRecorder boxes;
    env_ = EnvState{};
    archive::Context().user_number = 0;
    ASSERT_TRUE(ConnectUserManagement(UsersDatabasePath()));
    EXPECT_FALSE(StartNamedUserSession(kVatReturnProcedure, 1, "DATMOVE", c.name, c.password));
    EXPECT_FALSE(ProgramStarted());
    std::vector<int32_t> shown;
    for (const auto& box : boxes.boxes()) shown.push_back(box.number);
    EXPECT_EQ(shown, c.boxes) << boxes.AllText();
    // find with an empty string matches at position 0, so the empty-password case searches for
    // \x01 instead.
    EXPECT_EQ(boxes.AllText().find(c.password[0] ? c.password : "\x01"), std::string::npos);  // never shown
  }
  {
    envtest::BoxRecorder boxes;
    env_ = EnvState{};
    ASSERT_TRUE(ConnectUserManagement(UsersDatabasePath()));
    ASSERT_TRUE(StartNamedUserSession(kVatReturnProcedure, 1, "DATMOVE", "VERDI", "parola giusta"))
        << boxes.AllText();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.AllText();
    EXPECT_EQ(CurrentUser().name, "VERDI");
    EXPECT_EQ(CurrentUser().Alias, "GV");
    EXPECT_EQ(archive::Context().user_number, CurrentUser().Number);
    EXPECT_EQ(ProgramName(), "DATMOVE");
    EXPECT_TRUE(ProgramStarted());
    EXPECT_EQ(Count("users"), 4);  // no temporary user
    EndUserSession(false);
  }
}

// The child signs in as user 2 and locks IVA2020. The parent's start is refused with the
// exclusive-operation box naming BIANCHI, and reaches neither the running table nor the settings
// hook. Once the child exits without unlocking, its lock is ignored and the start succeeds.
TEST_F(UserManagementTest, TheProgramLockOfAnotherUserRefusesTheStart) {
  OtherProcess holder([this](users::UserManagementDb& db) {
    db.SetSessionUser(2);
    return db.LockProgram("IVA2020.lck", program_id_, "IVA2020");
  });
  {
    envtest::BoxRecorder boxes;
    EXPECT_FALSE(StartAsTemporaryUser());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].number, kMsgExclusiveOperation);
    EXPECT_EQ(boxes.boxes()[0].style, platform::kMbIconWarning);
    EXPECT_EQ(boxes.boxes()[0].text, "E' in corso un'operazione esclusiva sugli archivi dall'utente: BIANCHI");
    EXPECT_FALSE(ProgramStarted());
    EXPECT_EQ(Count("running"), 0);
    EXPECT_EQ(settings_read_, 0);
  }
  EXPECT_EQ(holder.Finish(), 0);

  // The holder ended without unlocking: its lock no longer counts.
  envtest::BoxRecorder boxes;
  env_ = EnvState{};
  EXPECT_TRUE(StartAsTemporaryUser()) << boxes.AllText();
  EndUserSession(false);
}

// The child returns true when its LockProgram fails, so exit status 0 means the exclusive lock
// held. Afterwards, a child running the program as user 1 blocks the lock with the other-users box
// until that child exits.
TEST_F(UserManagementTest, TheExclusiveProgramLock) {
  envtest::BoxRecorder boxes;
  ASSERT_TRUE(StartAsTemporaryUser());
  ASSERT_TRUE(LockProgramExclusive(-1, 0)) << boxes.AllText();
  OtherProcess refused(
      [this](users::UserManagementDb& db) { return !db.LockProgram("IVA2020.lck", program_id_, "IVA2020"); });
  EXPECT_EQ(refused.Finish(), 0);
  UnlockProgramExclusive(-1, 0);
  EXPECT_EQ(Count("locks"), 0);

  // Another user in the program keeps the lock away.
  OtherProcess running([this](users::UserManagementDb& db) {
    bool error = false;
    // getpid here gives the child's own process id, recorded as the running process.
    return db.StartProgram(error, ::getpid(), "IVA2020", *db.GetUserByNumber(1));
  });
  EXPECT_FALSE(LockProgramExclusive(-1, 0));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].number, kMsgOtherUsers);
  EXPECT_EQ(boxes.boxes()[0].text, "Funzione non attivabile. Ci sono altri utenti!");
  EXPECT_EQ(running.Finish(), 0);
  EXPECT_TRUE(LockProgramExclusive(-1, 0));
  UnlockProgramExclusive(-1, 0);
  EndUserSession(false);
}

// The VELLDB entry gives the shared database folders: archive drive plus path, and program drive
// plus path plus _SETUP. The lock callbacks add and remove one row in locks.
TEST_F(UserManagementTest, TheTableRefreshServicesComeFromTheProgramEntries) {
  users::UserManagementDb db(users::PasswordHasher());
  ASSERT_TRUE(db.Initialize(users::AccessCodeSetting(), kUsersFolder));
  users::ProgramEntry shared;
  shared.Key = "VELLDB";
  shared.Drive = "C:";
  shared.ArchiveDrive = "E:";
  shared.CompletePath = "\\IVASUITE\\DBCOMUNE";
  ASSERT_TRUE(db.PutProgram(shared));
  db.Close();

  envtest::BoxRecorder boxes;
  archive::Context().user_number = 1;
  ASSERT_TRUE(AttachUserByNumber(kVatReturnProcedure, 1, true));
  archive::TableRefreshServices services = MakeTableRefreshServices();
  EXPECT_EQ(services.shared_db_archive_folder, "E:\\IVASUITE\\DBCOMUNE");
  EXPECT_EQ(services.shared_db_setup_folder, "C:\\IVASUITE\\DBCOMUNE_SETUP");
  ASSERT_TRUE(services.lock_program_exclusive());
  EXPECT_EQ(Count("locks"), 1);
  services.unlock_program_exclusive();
  EXPECT_EQ(Count("locks"), 0);
  EXPECT_TRUE(boxes.boxes().empty()) << boxes.AllText();
}

// The trigger stores -9999 as the brightness of every new user, including the temporary one the
// start creates. Reading it shows one warning and leaves Brightness at 0, while the start still
// succeeds.
TEST_F(UserManagementTest, ABrightnessThatCannotBeReadWarnsAndGoesOn) {
  Sql("CREATE TRIGGER dim AFTER INSERT ON users BEGIN "
      "UPDATE users SET brightness = -9999 WHERE number = NEW.number; END");
  envtest::BoxRecorder boxes;
  ASSERT_TRUE(StartAsTemporaryUser());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].style, platform::kMbIconWarning);
  EXPECT_EQ(boxes.boxes()[0].text.rfind("Errore chiamata DiveraruZadovi.UserBrightness (Get) ", 0), 0u);
  EXPECT_EQ(CurrentUser().Brightness, 0);
  EndUserSession(false);
}

// A and B are filled into the texts, and an unknown number gives empty text with the error icon.
// Masking with 0xF0 keeps only the icon bits of the style. A %1 inside an argument is not expanded
// again.
TEST_F(UserManagementTest, MessageTable) {
  struct Case {
    int32_t number;
    const char* text;
    int32_t icon;
  } cases[] = {
      {90012, "Funzione non attivabile. Ci sono altri utenti!", platform::kMbIconWarning},
      {95052, "E' in corso un'operazione esclusiva sugli archivi dall'utente: A", platform::kMbIconWarning},
      {95158, "Errore chiamata A\r\n(B)", platform::kMbIconError},
      {95184, "Il programma A non \xE8 presente nella Diveraru Zadovi.", platform::kMbIconError},
      {95185, "Numero utenti superiore a 99.", platform::kMbIconError},
      {95187, "L'utente A non ha l'accesso B nella Diveraru Zadovi.", platform::kMbIconWarning},
      {12345, "", platform::kMbIconError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserManagementMessageText(c.number, "A", "B"), c.text) << c.number;
    EXPECT_EQ(UserManagementMessageStyle(c.number) & 0xF0, c.icon) << c.number;
  }
  EXPECT_EQ(UserManagementMessageText(95052, "%1%1", ""),
            "E' in corso un'operazione esclusiva sugli archivi dall'utente: %1%1");
}

// ---- Starts that end the program (error-icon messages: the fatal end, exit status 2) ----

class UserManagementFatalTest : public UserManagementTest {
 protected:
  // Expects `call` to show message `number` with each of `pieces` in its text (the
  // texts break lines the Windows way), then end the program.
  void ExpectFatalBox(const std::function<void()>& call, int32_t number, std::initializer_list<std::string> pieces) {
    envtest::BoxRecorder boxes;
    env_.shutdown = ShutdownState{};  // each call ends the program anew
    EXPECT_THROW(call(), FatalMessageEnd);
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes()[0].number, number);
    for (const std::string& piece : pieces)
      EXPECT_NE(boxes.boxes()[0].text.find(piece), std::string::npos) << piece << " in " << boxes.AllText();
  }
};

// A stored key that differs from IVA only in case does not match, and the start ends with 95184
// naming DATMOVE.
TEST_F(UserManagementFatalTest, AProgramEntryWhoseKeyDiffersEndsTheProgram) {
  Sql("UPDATE programs SET key = 'Iva' WHERE year = '2020'");
  ExpectFatalBox([this] { StartAsTemporaryUser(); }, 95184, {"Il programma DATMOVE non"});
}

// Every temporary slot is filled with users of another host, leaving no number for a new one, so
// the start ends with 95185.
TEST_F(UserManagementFatalTest, TooManyTemporaryUsersEndTheProgram) {
  std::string sql = "BEGIN;";
  for (int n = 1; n <= users::kMaxTemporaryUsers; ++n) {
    sql += "INSERT INTO users(number, name, password_hash, temporary, host, boot, pid, start) VALUES (" +
           std::to_string(users::kFirstTemporaryUser + n) + ", 'T" + std::to_string(n) +
           "', 'x', 1, 'another-machine', 'b', 1, 1);";
  }
  Sql(sql + "COMMIT;");
  ExpectFatalBox([this] { StartAsTemporaryUser(); }, 95185, {"Numero utenti superiore a 99."});
}

// A missing file and a file of 2048 bytes that is not a database both end with 95158 from
// Initialize. The text tells a file that was not found from a damaged one.
TEST_F(UserManagementFatalTest, AMissingOrDamagedUsersDatabaseEndsTheProgram) {
  std::filesystem::remove(SuiteFile(users::kUsersDatabaseFileName));
  ExpectFatalBox([] { ConnectUserManagement(UsersDatabasePath()); }, 95158,
                 {"Errore chiamata DiveraruZadovi.Initialize", "(archivio utenti ", "UTENTI.DB non trovato)"});
  root_.WriteFile(SuiteFile(users::kUsersDatabaseFileName), std::string(2048, '\x5A'));
  archive::Context().user_number = 1;
  ExpectFatalBox([] { AttachUserByNumber(kVatReturnProcedure, 1, true); }, 95158,
                 {"Errore chiamata DiveraruZadovi.Initialize", "danneggiato)"});
}

// Without drvArc.ini an attach ends the program, and the boxes name the missing file.
TEST_F(UserManagementFatalTest, AMissingDrvArcIniEndsTheProgram) {
  std::filesystem::remove(SuiteFile("drvArc.ini"));
  archive::Context().user_number = 1;
  envtest::BoxRecorder boxes;
  EXPECT_THROW(AttachUserByNumber(kVatReturnProcedure, 1, true), FatalMessageEnd);
  for (const char* piece : {"File C:\\IVASUITE\\drvArc.ini non trovato.", "E' necessario disinstallare"})
    EXPECT_NE(boxes.AllText().find(piece), std::string::npos) << piece << " in " << boxes.AllText();
}

}  // namespace
}  // namespace env
