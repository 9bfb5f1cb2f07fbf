/*
 * Drives one round of status-record handling on the demo archive. A seeded declaration is looked
 * up, its status record is read, stamped and stored, and the stored image is checked field by
 * field. The lookup must succeed first, because the read and the stamps act on the declaration it
 * found. A second lookup then shows that an import status already set survives
 * MarkImportStatusIfBlank.
 */
#include "run/status_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/schema.h"
#include "run/declaration_lookup.h"
#include "support/demo_archive_test.h"
#include "support/installed_archive.h"

namespace run {
namespace {

namespace status = schema::status;

// The lookup, the detail deletion and the status stamps share one fixture: the demo
// installation's archive.
using ArchiveLoopTest = testsupport::DemoArchiveTest;

// The trailing space is part of the key; the same string seeds the record and looks it up.
const std::string kCode = "RSSMRA80A01H501U ";

TEST_F(ArchiveLoopTest, StatusStampsWriteTheirOffsets) {
  testsupport::OpenArchive archive;
  ASSERT_TRUE(archive.ok());
  archive.Seed({.number = 1, .code = kCode, .type = 1});
  ASSERT_EQ(LookUpDeclaration(kCode, 1, " "), LookupResult::kFound);
  bool is_new = true;
  // is_new starts true, so reading false shows an existing status record was found.
  ReadStatusRecord(is_new);
  EXPECT_FALSE(is_new);
  EXPECT_FALSE(StatusRecordClosed());
  const StampTime now{"31122020", "235959"};
  // One stamp time fills both the change and the transfer date and time. Passing true marks the
  // accounting fields with X.
  StampAccountingTransfer(now, true);
  MarkImportStatusIfBlank();
  // Stored as an existing record; 0 means success.
  EXPECT_EQ(StoreStatusRecord(is_new), 0);

  std::vector<std::string> status = archive.Records(status::kTable);
  ASSERT_EQ(status.size(), 1u);
  const std::string& image = status[0];
  EXPECT_EQ(testsupport::At(image, status::CHANGE_DATE.offset, status::CHANGE_DATE.length), "31122020");
  EXPECT_EQ(testsupport::At(image, status::CHANGE_TIME.offset, status::CHANGE_TIME.length), "235959");
  EXPECT_EQ(testsupport::At(image, status::MARK_ACCOUNTING.offset, status::MARK_ACCOUNTING.length), "X");
  EXPECT_EQ(testsupport::At(image, status::IMPORT_STATUS.offset, status::IMPORT_STATUS.length), "X");
  EXPECT_EQ(testsupport::At(image, status::TRANSFER_DATE.offset, status::TRANSFER_DATE.length), "31122020");
  EXPECT_EQ(testsupport::At(image, status::TRANSFER_TIME.offset, status::TRANSFER_TIME.length), "235959");
  // Of the three characters read, only the first carries the mark.
  EXPECT_EQ(testsupport::At(image, status::STAMP_ACCOUNTING.offset, 3), "X  ");

  // An import status that is set stays.
  ASSERT_EQ(LookUpDeclaration(kCode, 1, " "), LookupResult::kFound);
  ReadStatusRecord(is_new);
  // The substring calls take the schema offset plus one. The import status is set to P before the
  // mark is tried again.
  archive::SetSubstring(status::kTable, status::IMPORT_STATUS.offset + 1, 1, "P");
  MarkImportStatusIfBlank();
  EXPECT_EQ(archive::GetSubstring(status::kTable, status::IMPORT_STATUS.offset + 1, 1), "P");
}

}  // namespace
}  // namespace run
