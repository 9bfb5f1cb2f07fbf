/*
 * Checks how ClsAccessoAdo builds a database connection string from ServerConfig.ini. The file is
 * found in the folder that ServerConfigFolder cuts from the program entry's path. When [Instance]
 * gives a Name, that Name chooses the section to read; otherwise the section is VERUZARADO.
 * TipoSql, MachineName, SqlUser, SqlPwd, IntegratedAuth, CodiceStudio and DbUnico shape the
 * result. The fixture loads the three message texts the code may show and binds its own EnvState,
 * and each object gets its program entry from TablesEntry. SetApplication must run before the
 * string exists. The last tests check that the password reaches the string but never the masked
 * string or any box.
 */
#include "env/sql_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "env/box_recorder.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "platform/message_box.h"
#include "support/temp_root.h"

namespace env {
namespace {

namespace fs = std::filesystem;
using envtest::BoxRecorder;
using envtest::MessageRecord;

// Used as SqlPwd in the configs so tests can search for it in connection strings, masked strings
// and box texts.
constexpr const char* kPassword = "S3gr3t0!";

// Program entry function given to every ClsAccessoAdo here; it ignores both arguments and always
// returns the same name, drive and path, from which the config folder is derived.
SqlProgramEntry TablesEntry(int16_t, int16_t) { return {"Tabelle comuni", "D:", "\\IVASUITE\\DBTAB\\ARC"}; }

class SqlSettingsTest : public testsupport::TempRootTest {
 protected:
  void SetUp() override {
    LoadMessageRecords({
        MessageRecord(95199, platform::kMbIconWarning, "%1: file %2 non trovato"),
        MessageRecord(95201, platform::kMbIconWarning, "Applicazione non impostata"),
        MessageRecord(95202, platform::kMbIconWarning, "%1: in %2 manca MachineName per l'istanza %3"),
    });
  }
  // The test's own env state, bound while it lives.
  EnvState env_;
  EnvStateBinding env_binding_{env_};
  // D:\IVASUITE\ServerConfig.ini inside the temporary root, the file the code derives from
  // TablesEntry's drive and path.
  fs::path ConfigFile() const { return root_.Drive('d') / "IVASUITE" / "ServerConfig.ini"; }
  void WriteConfig(const std::string& content) const { root_.WriteFile(ConfigFile(), content); }
  // A settings object for procedure 37, year mode 0, as the run makes it.
  std::string Prepare(ClsAccessoAdo& settings) {
    settings.SetApplication(37, 0);
    return settings.Connection().connection_string;
  }
  BoxRecorder recorder_;
};

TEST(ServerConfigFolderTest, CutAfterTheFirstBackslashFromTheFourthCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\IVASUITE\\DBTAB\\ARC", "D:\\IVASUITE\\"},
      {"D:\\IVASUITE\\", "D:\\IVASUITE\\"},
      {"D:\\\\X\\Y", "D:\\\\"},
      {"D:\\IVASUITE", ""},
      {"D:", ""},
      {"", ""},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(ServerConfigFolder(path), folder) << path;
}

// With no config file, the string still gets the provider and the catalogue but no user and an
// empty data source. Message 95199 names the program and the file. The second SetApplication shows
// nothing more.
TEST_F(SqlSettingsTest, MissingFileShowsMessage95199AndGoesOnEmpty) {
  ClsAccessoAdo settings(&TablesEntry);
  EXPECT_EQ(Prepare(settings),
            "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=QZBD2004TAB;Data Source=");
  EXPECT_FALSE(settings.DbUnico());
  EXPECT_FALSE(settings.ConnectionAlreadyOpen());
  EXPECT_TRUE(settings.Connection().client_side_cursor);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, 95199);
  EXPECT_EQ(recorder_.boxes()[0].text, "Tabelle comuni: file D:\\IVASUITE\\ServerConfig.ini non trovato");
  // Once the string exists a later call only sets it again.
  settings.SetApplication(37, 0);
  EXPECT_EQ(recorder_.boxes().size(), 1u);
}

// PrepareSettings before any SetApplication leaves the string empty and shows 95201 once.
TEST_F(SqlSettingsTest, WithoutSetApplicationMessage95201) {
  ClsAccessoAdo settings(&TablesEntry);
  settings.PrepareSettings();
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, 95201);
  EXPECT_EQ(settings.Connection().connection_string, "");
}

// Without SqlUser the user is sa, while an empty SqlUser drops User ID. The password part appears
// only with SqlPwd, and integrated authentication drops both user and password. An unknown TipoSql
// falls back to SQL Server. The data source is MACHINE\INSTANCE, except for instance 0, which
// gives the machine alone. MySQL adds port 3306 unless MachineName already holds a port. DbUnico
// is true only for y among these cases.
TEST_F(SqlSettingsTest, ConnectionStrings) {
  struct Case {
    const char* label;
    std::string ini;
    std::string expected;
    bool db_unico;
  };
  const std::string pwd = kPassword;
  const Case cases[] = {
      {"SQL Server, defaults", "[Instance]\r\n[VERUZARADO]\r\nMachineName=SRV\r\nSqlPwd=" + pwd + "\r\n",
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=" + pwd +
           ";Initial Catalog=QZBD2004TAB;Data Source=SRV\\VERUZARADO",
       false},
      {"named instance, own user, DbUnico y",
       "[Instance]\r\nName=STUDIO\r\n[studio]\r\nDbUnico=y\r\nMachineName=PC1\r\nSqlUser=ute\r\nTipoSql=SQLSERVER\r\n",
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=ute;Initial Catalog=QZBD2004TAB;Data "
       "Source=PC1\\STUDIO",
       true},
      {"integrated authentication",
       "[Instance]\r\nName=0\r\n[0]\r\nMachineName=PC1\r\nIntegratedAuth=Y\r\nSqlPwd=" + pwd,
       "Provider=SQLOLEDB.1;Persist Security Info=False;Integrated Security=SSPI;Initial Catalog=QZBD2004TAB;"
       "Data Source=PC1",
       false},
      {"empty user", "[VERUZARADO]\r\nMachineName=M\r\nSqlUser=\r\n",
       "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=QZBD2004TAB;Data Source=M\\VERUZARADO", false},
      {"unknown engine leaves SQL Server", "[VERUZARADO]\r\nMachineName=M\r\nTipoSql=Oracle\r\nDbUnico=N\r\n",
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=QZBD2004TAB;Data "
       "Source=M\\VERUZARADO",
       false},
      {"MySQL in lower case",
       "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=mysql\r\nMachineName=db.local\r\nCodiceStudio=042\r\n"
       "SqlUser=root\r\nSqlPwd=" +
           pwd + "\r\n",
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db.local;PORT=3306;DATABASE=ZAVORIZE-042;USER=root;PASSWORD=" +
           pwd,
       false},
      {"MySQL with a port keeps it",
       "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=MySql\r\nMachineName=db;port=3307\r\n"
       "CodiceStudio=1\r\n",
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db;port=3307;DATABASE=ZAVORIZE-1;USER=sa;", false},
      {"PostgreSQL", "[VERUZARADO]\r\nTipoSql=PostgreSQL\r\nMachineName=pg\r\nCodiceStudio=#x1#\r\nSqlPwd=" + pwd,
       "DRIVER={PostgreSQL Unicode};SERVER=pg\\VERUZARADO;PORT=5432;DATABASE=ZAVORIZE-#x1#;UID=sa;PWD=" + pwd, false},
  };
  for (const Case& c : cases) {
    // Boxes from the previous case are dropped so each case is checked for a build that shows
    // nothing.
    recorder_.clear();
    WriteConfig(c.ini);
    ClsAccessoAdo settings(&TablesEntry);
    EXPECT_EQ(Prepare(settings), c.expected) << c.label;
    EXPECT_EQ(settings.DbUnico(), c.db_unico) << c.label;
    EXPECT_TRUE(recorder_.boxes().empty()) << c.label << ": " << recorder_.AllText();
  }
}

// The catalogue depends on the procedure number: 26, 30 and 37 each have their own, and 18 gets no
// Initial Catalog part at all.
TEST_F(SqlSettingsTest, CatalogueByProcedure) {
  WriteConfig("[VERUZARADO]\r\nMachineName=M\r\nSqlUser=\r\n");
  const std::pair<int16_t, const char*> cases[] = {{26, "Initial Catalog=QZANAGRAARC;"},
                                                   {30, "Initial Catalog=QZIMMOBILIARC;"},
                                                   {37, "Initial Catalog=QZBD2004TAB;"},
                                                   {18, ""}};
  for (const auto& [procedure, catalog] : cases) {
    ClsAccessoAdo settings(&TablesEntry);
    settings.SetApplication(procedure, 0);
    EXPECT_EQ(settings.Connection().connection_string,
              std::string("Provider=SQLOLEDB.1;Persist Security Info=False;") + catalog + "Data Source=M\\VERUZARADO")
        << procedure;
  }
}

// A named instance without MachineName shows 95202 with the program, file and instance, and the
// server becomes a backslash followed by the instance name.
TEST_F(SqlSettingsTest, MissingMachineNameShowsMessage95202) {
  WriteConfig("[Instance]\r\nName=STUDIO\r\n[STUDIO]\r\nSqlPwd=" + std::string(kPassword) + "\r\n");
  ClsAccessoAdo settings(&TablesEntry);
  Prepare(settings);
  ASSERT_EQ(recorder_.boxes().size(), 1u);
  EXPECT_EQ(recorder_.boxes()[0].number, 95202);
  EXPECT_EQ(recorder_.boxes()[0].text,
            "Tabelle comuni: in D:\\IVASUITE\\ServerConfig.ini manca MachineName per l'istanza STUDIO");
  EXPECT_EQ(settings.Server(), "\\STUDIO");
}

// Some configs lack MachineName, so boxes are shown while a password is present. Even with texts
// that print up to five parameters, the password must not reach any box. MaskedConnectionString
// must replace the password with ****, for all three engines.
TEST_F(SqlSettingsTest, PasswordIsNeverShown) {
  // Messages whose texts would print every parameter they get.
  LoadMessageRecords({
      MessageRecord(95199, platform::kMbIconWarning, "%1 %2 %3 %4 %5"),
      MessageRecord(95202, platform::kMbIconWarning, "%1 %2 %3 %4 %5"),
  });
  const std::string configs[] = {
      "[VERUZARADO]\r\nSqlPwd=" + std::string(kPassword) + "\r\n",
      "[VERUZARADO]\r\nTipoSql=MYSQL\r\nSqlPwd=" + std::string(kPassword) + "\r\n",
      "[VERUZARADO]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\nSqlPwd=" + std::string(kPassword) + "\r\n",
      "[VERUZARADO]\r\nMachineName=M\r\nSqlPwd=" + std::string(kPassword) + "\r\n",
  };
  for (const std::string& config : configs) {
    WriteConfig(config);
    ClsAccessoAdo settings(&TablesEntry);
    Prepare(settings);
    ASSERT_NE(settings.Connection().connection_string.find(kPassword), std::string::npos);  // the driver needs it
    EXPECT_TRUE(settings.HasPassword());
    std::string masked = settings.MaskedConnectionString();
    EXPECT_EQ(masked.find(kPassword), std::string::npos) << masked;
    EXPECT_NE(masked.find("****"), std::string::npos) << masked;
  }
  // At least one config raised a box, so the password check on the box texts below tests real
  // output.
  EXPECT_FALSE(recorder_.boxes().empty());
  EXPECT_EQ(recorder_.AllText().find(kPassword), std::string::npos) << recorder_.AllText();
}

// Without SqlPwd, HasPassword is false and masking returns the connection string as it is.
TEST_F(SqlSettingsTest, MaskedStringWithoutPasswordIsTheString) {
  WriteConfig("[VERUZARADO]\r\nMachineName=M\r\n");
  ClsAccessoAdo settings(&TablesEntry);
  Prepare(settings);
  EXPECT_FALSE(settings.HasPassword());
  EXPECT_EQ(settings.MaskedConnectionString(), settings.Connection().connection_string);
}

}  // namespace
}  // namespace env
