/*
 * Checks that DeleteDetailRecords removes only the seeded detail rows of one declaration that
 * carry the flag 1. Rows flagged 0 and rows of other declarations stay. The test also checks that
 * the detail buffer and the current table are put back afterwards.
 */
#include "run/detail_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "support/demo_archive_test.h"
#include "support/installed_archive.h"

namespace run {
namespace {

namespace status = schema::status;
namespace vb_detail = schema::vb_detail;
namespace vi_detail = schema::vi_detail;

// The lookup, the detail deletion and the status stamps share one fixture: the demo
// installation's archive.
using ArchiveLoopTest = testsupport::DemoArchiveTest;

TEST_F(ArchiveLoopTest, DeleteDetailRecordsKeepsOtherDeclarationsAndUserRecords) {
  testsupport::OpenArchive archive;
  ASSERT_TRUE(archive.ok());
  // The arguments are the detail table, the declaration number and a flag; the rows flagged 0 are
  // the ones expected to survive.
  archive.SeedDetail(vb_detail::kTable, 1, 1, "OLD TRANSFER A");
  archive.SeedDetail(vb_detail::kTable, 1, 0, "USER RECORD");
  archive.SeedDetail(vb_detail::kTable, 1, 1, "OLD TRANSFER B");
  archive.SeedDetail(vb_detail::kTable, 2, 1, "OTHER DECLARATION");
  archive.SeedDetail(vi_detail::kTable, 1, 1, "VI OLD");
  archive.SeedDetail(vi_detail::kTable, 1, 0, "VI USER");

  // The detail table's buffer and the current table come back as they were.
  archive::SetCurrentModule(0);
  // Fills the detail buffer with a known image and selects another table, so that a later check
  // can prove both are restored after the call.
  archive::SetRecordImage(vb_detail::kTable, std::string(vb_detail::kLength, 'P'));
  archive::RecordSetOf(archive::CurrentBuffer(), status::kTable);
  // Returns how many rows it removed: the two flagged rows of declaration 0001. A second call
  // finds none left.
  EXPECT_EQ(DeleteDetailRecords("0001", schema::iva_vb::kTable), 2);
  EXPECT_EQ(archive::CurrentTable(), status::kTable);
  EXPECT_EQ(archive::GetRecordImage(vb_detail::kTable), std::string(vb_detail::kLength, 'P'));
  EXPECT_EQ(DeleteDetailRecords("0001", schema::iva_vb::kTable), 0);
  // The VI table leads to its own detail table. The anagra table removes nothing.
  EXPECT_EQ(DeleteDetailRecords("0001", schema::iva_vi::kTable), 1);
  EXPECT_EQ(DeleteDetailRecords("0001", schema::anagra::kTable), 0);

  std::vector<std::string> texts;
  for (const std::string& image : archive.Records(vb_detail::kTable))
    texts.push_back(testsupport::At(image, vb_detail::F7.offset, 17));
  // Survivors keep their order, and the 17-character field reads back blank-padded.
  EXPECT_EQ(texts, (std::vector<std::string>{"USER RECORD      ", "OTHER DECLARATION"}));
  std::vector<std::string> vi = archive.Records(vi_detail::kTable);
  ASSERT_EQ(vi.size(), 1u);
  EXPECT_EQ(testsupport::At(vi[0], vi_detail::F7.offset, 7), "VI USER");
}

}  // namespace
}  // namespace run
