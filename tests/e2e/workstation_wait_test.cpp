// Whole runs that meet another workstation or a server that refuses: a run that waits
// for the unit lock of a frozen workstation says so after 5 seconds, naming the lock and
// its holder, and ends at the registry's limit with exit status 2 and nothing written;
// a run whose write the server refuses names the server's reason.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/record_files.h"
#include "archive/schema.h"
#include "platform/registry.h"
#include "recman/store_choice.h"
#include "support/export_writer.h"
#include "support/installed_archive.h"
#include "support/installed_root.h"
#include "support/pg_server.h"
#include "support/run_shell.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace anagra = schema::anagra;
namespace front_page = schema::front_page;
using testsupport::ExportRecord;
using testsupport::Outcome;

const std::string kRossi = "RSSMRA80A01H501U";   // declaration 0001
const std::string kHolder = "HLDHLD80A01H501U";  // what the frozen workstation writes

class WorkstationWaitTest : public testsupport::InstalledRootTest {
 protected:
  void SetUp() override {
    testsupport::InstalledRootTest::SetUp();
    {
      testsupport::OpenArchive archive;
      ASSERT_TRUE(archive.ok());
      archive.Seed({.number = 1, .code = kRossi + " ", .type = 1, .regime = 1});
    }
    ExportRecord record(anagra::kTable);
    record.TaxCode(kRossi).KeySuffix(" ").Type("1").Simulation(" ");
    record.Field(anagra::REGIME_CODE.number, "0");  // regime code of regime 1
    testsupport::WriteExportFile(testsupport::DemoExportFolder(root_.path()), anagra::kTable, {record});
  }

  Outcome Run() const {
    return testsupport::RunShell(std::string("'") + DATMOVE_BINARY + "' C D 'C:\\EXPORT' 1 0 0 0 1 0");
  }
  std::string Messages() const { return testsupport::TempRoot::ReadFile(root_.path() / "messages.log"); }
  std::string ImportLog() const {
    return testsupport::TempRoot::ReadFile(testsupport::DemoLogFolder(root_.path()) / "IMPOR001.TXT");
  }
  std::vector<std::string> Declarations() const {
    testsupport::OpenArchive archive;
    return archive.Records(front_page::kTable);
  }
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// This process stands for a workstation that froze inside its unit of work: it holds
// the company folder's unit lock while the run works.
TEST_F(WorkstationWaitTest, AFrozenWorkstationIsNamedAfterFiveSecondsAndTheRunEndsAtTheLimit) {
  ASSERT_TRUE(
      platform::RegistryWriteDword(platform::RegHive::LocalMachine, recman::kRecordStoreKey, "UnitLockWaitSeconds", 7));
  const std::vector<std::string> before = Declarations();
  Outcome run;
  {
    testsupport::OpenArchive archive;
    ASSERT_TRUE(archive.ok());
    ASSERT_EQ(archive::BeginTransaction(), 0);
    archive.Seed({.number = 9, .code = kHolder + " ", .type = 1, .regime = 1});
    run = Run();
    ASSERT_EQ(archive::AbortTransaction(), 0);
  }
  EXPECT_EQ(run.status, 2) << run.output;
  const std::string holder = "tenuto dal processo " + std::to_string(::getpid()) + " (";
  const std::string lock = testsupport::TestsOnServerStore()
                               ? "del blocco sulla cartella D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001 del server "
                               : "del blocco sul file D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001\\.datmove-unit.lck, ";
  for (const std::string& said : {run.output, Messages()}) {
    EXPECT_TRUE(Holds(said, "95161 warning In attesa da 5 secondi " + lock)) << said;
    EXPECT_TRUE(Holds(said, holder)) << said;
    EXPECT_TRUE(Holds(said, "dopo 7 secondi di attesa viene interrotto")) << said;
    EXPECT_TRUE(Holds(said, "95162 error Attesa interrotta dopo 7 secondi: il blocco ")) << said;
    EXPECT_TRUE(Holds(said, "\xC3\xA8 ancora tenuto dal processo " + std::to_string(::getpid()))) << said;
    if (!testsupport::TestsOnServerStore()) {
      EXPECT_TRUE(Holds(said, "radice " + root_.path().string())) << said;
    }
  }
  // One wait: the record's later writes give up at once.
  EXPECT_EQ(Occurrences(Messages(), "95161 warning"), 1) << Messages();
  // Nothing half-written: the declaration as before, no row that says it was transferred.
  EXPECT_EQ(Declarations(), before);
  EXPECT_FALSE(Holds(ImportLog(), "|A X|")) << ImportLog();

  // Once the workstation has let go, the same run transfers the record.
  Outcome rerun = Run();
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_TRUE(Holds(ImportLog(), "| 0001 |" + kRossi + " |O| |A X|")) << ImportLog();
}

// A trigger on the server refuses every write of a record.
TEST_F(WorkstationWaitTest, AWriteTheServerRefusesEndsTheRunWithTheServersReason) {
  if (!testsupport::TestsOnServerStore()) GTEST_SKIP() << "the server store's reasons";
  const char* conninfo = std::getenv(recman::kRecordStoreVariable);
  ASSERT_NE(conninfo, nullptr);
  PGconn* conn = PQconnectdb(conninfo);
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  for (const char* sql : {"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                          "RAISE EXCEPTION 'the test refuses every write'; END $$",
                          "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE OR DELETE ON datmove_records FOR EACH ROW "
                          "EXECUTE FUNCTION refuse()"}) {
    PGresult* r = PQexec(conn, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
  }
  PQfinish(conn);

  Outcome run = Run();
  EXPECT_EQ(run.status, 2) << run.output;
  for (const std::string& said : {run.output, Messages()}) {
    EXPECT_TRUE(Holds(said, "95163 error Archivio non utilizzabile: file D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001\\"))
        << said;
    EXPECT_TRUE(Holds(said,
                      "stato 2). Il server degli archivi risponde: the test refuses every write "
                      "[SQLSTATE P0001]. Il trasferimento"))
        << said;
  }
  EXPECT_FALSE(Holds(ImportLog(), "|A X|")) << ImportLog();
}

}  // namespace
