/*
 * Tests the registry that opens one record set (ClsRs) per table and keeps the current table,
 * buffer and module. OpenRecordSets builds the record sets from the dictionary, so every test
 * fills a DictionaryBuilder first. RecordSetOf selects a record set by table or by position.
 * ComposedKey and RecordKey build keys from the current record set and its parent's keys. TearDown
 * closes the record sets, resets the dictionary and restores module 0 and buffer 1 so that this
 * global state does not carry into the next test.
 */
#include "archive/record_set_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/schema.h"
#include "support/archive_fixture.h"
#include "support/spec_builders.h"

namespace archive {
namespace {

using testsupport::Table;

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseRecordSets();
    ResetDictionary();
    SetCurrentModule(0);
    SetCurrentBuffer(1);
  }
  testsupport::MessageRecorder messages_;
};

// Each table gets record length 10 + table % 100 and table % 7 + 1 fields, so a record set tied to
// the wrong table shows in the checks; a table numbered 88 would get length 98 and 5 fields.
TEST_F(RegistryTest, OpensTheThirtyFiveTablesInListOrder) {
  const std::vector<int16_t> expected = {
      schema::front_page::kTable,       schema::section_o::kTable,   schema::section_a::kTable,
      schema::vb_detail::kTable,        schema::section_c::kTable,   schema::section_m::kTable,
      schema::section_t::kTable,        schema::section_e::kTable,   schema::section_f::kTable,
      schema::anti_indicator::kTable,   schema::section_l::kTable,   schema::vi_detail::kTable,
      schema::opened_only::kTable,      schema::prospect_a::kTable,  schema::section_h_anti::kTable,
      schema::section_h::kTable,        schema::prospect_bc::kTable, schema::section_k::kTable,
      schema::prospect_d::kTable,       schema::section_j::kTable,   schema::purchases::kTable,
      schema::vp_detail::kTable,        schema::intercalare::kTable, schema::name_key_copy_16::kTable,
      schema::name_key_copy_23::kTable, schema::options::kTable,     schema::status::kTable,
      schema::previous_year::kTable,    schema::anagra::kTable,      schema::ivadat::kTable,
      schema::iva_vb::kTable,           schema::iva_vi::kTable,      schema::iva_ae::kTable,
      schema::iva_vl::kTable,           schema::iva_vp::kTable,
  };
  DictionaryBuilder builder;
  for (int16_t table : expected) {
    // Table's arguments are number, file, parent, record length and key flags, as the later tests
    // show.
    builder.AddTable(Table(table, 50, 0, static_cast<int16_t>(10 + table % 100), 0));
    builder.AddFields(table, std::vector<FieldSpec>(static_cast<size_t>(table % 7 + 1), FieldSpec{}));
  }
  // With no list, OpenRecordSets opens the standard tables, each with two buffers, buffer 1
  // selected and no document part.
  OpenRecordSets();
  ASSERT_EQ(RecordSetCount(), 35);
  std::vector<int16_t> order;
  for (ClsRs* rs : RecordSetIndex()) {
    order.push_back(rs->NumTabella());
    EXPECT_EQ(rs->RecordLength(), 10 + rs->NumTabella() % 100);
    EXPECT_EQ(rs->Numcampi(), rs->NumTabella() % 7 + 1);
    EXPECT_EQ(rs->BufferCount(), 2);
    EXPECT_EQ(rs->NumBuffer(), 1);
    EXPECT_FALSE(rs->HasDocumentPart());
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(std::vector<int16_t>(StandardTables().begin(), StandardTables().end()), expected);
  EXPECT_EQ(CurrentTable(), 1);
  EXPECT_EQ(CurrentBuffer(), 1);
  // After opening, the first record set of the list is current.
  EXPECT_EQ(CurrentRecordSet(), RecordSetIndex().front());
  EXPECT_TRUE(messages_.messages().empty());

  // Closing empties the index and clears the current record set and the current table.
  CloseRecordSets();
  EXPECT_EQ(RecordSetCount(), 0);
  EXPECT_EQ(CurrentRecordSet(), nullptr);
  EXPECT_EQ(CurrentTable(), 0);
  EXPECT_TRUE(RecordSetIndex().empty());
}

TEST_F(RegistryTest, RecordSetOfHasThreeForms) {
  DictionaryBuilder builder;
  for (int16_t table : StandardTables()) builder.AddTable(Table(table, 50, 0, 30, 0));
  OpenRecordSets();

  // Selecting by buffer and table makes that record set, its table and the buffer current.
  ClsRs* rs = RecordSetOf(2, schema::section_c::kTable);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->NumTabella(), schema::section_c::kTable);
  EXPECT_EQ(rs->NumBuffer(), 2);
  EXPECT_EQ(CurrentTable(), schema::section_c::kTable);
  EXPECT_EQ(CurrentBuffer(), 2);
  EXPECT_EQ(CurrentRecordSet(), rs);

  // By position: the third record set of the list, current table unchanged.
  ClsRs* third = RecordSetOf(1, 0, 3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->NumTabella(), schema::section_a::kTable);
  EXPECT_EQ(third->NumBuffer(), 1);
  EXPECT_EQ(CurrentTable(), schema::section_c::kTable);
  // Positions count from 1 up to 35; position 36, or position 0 with no table, gives nullptr.
  EXPECT_EQ(RecordSetAt(2, 35)->NumTabella(), schema::iva_vp::kTable);
  EXPECT_EQ(RecordSetAt(1, 36), nullptr);
  EXPECT_EQ(RecordSetOf(1, -1, 0), nullptr);
  EXPECT_EQ(RecordSetIndex().size(), 35u);
  EXPECT_EQ(FindRecordSet(schema::status::kTable)->NumTabella(), schema::status::kTable);
  EXPECT_EQ(CurrentTable(), schema::section_c::kTable);

  // A table that has no record set is reported and changes nothing.
  EXPECT_EQ(RecordSetOf(1, 999), nullptr);
  EXPECT_EQ(messages_.TextsOf(90042), (std::vector<std::string>{"RecordSetOf", "999"}));
  EXPECT_EQ(CurrentTable(), schema::section_c::kTable);
  EXPECT_EQ(CurrentBuffer(), 2);
}

TEST_F(RegistryTest, ModuleNumberIsFourDigits) {
  // Module numbers are padded with zeros to 4 digits; TableNumberText pads table numbers to 3.
  const std::pair<int16_t, const char*> cases[] = {{0, "0000"}, {3, "0003"}, {12, "0012"}, {1234, "1234"}};
  for (const auto& [module, text] : cases) {
    SetCurrentModule(module);
    EXPECT_EQ(ModuleNumberText(), text);
  }
  EXPECT_EQ(TableNumberText(1), "001");
  EXPECT_EQ(TableNumberText(88), "088");
  EXPECT_EQ(TableNumberText(807), "807");
}

TEST_F(RegistryTest, ComposedKeyByTableAndFile) {
  struct Case {
    int16_t table;
    int16_t file;
    int flags;
    int16_t module;
    const char* custom;
  };
  // The custom part depends on the file. File 41 gives the table number in 3 digits plus the
  // module in 4. File 44 gives 088 plus the module for tables 182 to 201. Files 71 and 77 give D
  // and the table in 3 digits, with 199 becoming 088 and the module left out. The other listed
  // files give only the table number. Key flags 0 give no custom part, and flags 6 compose like
  // flags 2.
  const Case cases[] = {
      {11, 41, 2, 0, "0110000"},  {11, 41, 2, 12, "0110012"}, {55, 41, 2, 3, "0550003"},  {182, 44, 2, 0, "0880000"},
      {191, 44, 2, 5, "0880005"}, {193, 44, 2, 0, "0880000"}, {195, 44, 2, 0, "0880000"}, {197, 44, 2, 0, "0880000"},
      {199, 44, 2, 0, "0880000"}, {201, 44, 2, 0, "0880000"}, {300, 71, 2, 4, "D300"},    {301, 77, 2, 0, "D301"},
      {199, 71, 2, 0, "D088"},    {302, 24, 2, 7, "302"},     {303, 25, 2, 7, "303"},     {304, 26, 2, 7, "304"},
      {305, 33, 2, 7, "305"},     {306, 36, 2, 7, "306"},     {307, 30, 2, 7, "307"},     {308, 61, 2, 7, "308"},
      {309, 62, 2, 7, "309"},     {310, 41, 0, 7, ""},        {311, 41, 6, 9, "3110009"},
  };
  for (const Case& c : cases) {
    DictionaryBuilder builder;
    // Table 1 is the parent (third argument) of the table under test, and each case opens a fresh
    // pair of record sets.
    builder.AddTable(Table(1, 1, 0, 30, 0)).AddTable(Table(c.table, c.file, 1, 30, c.flags));
    const int16_t tables[] = {1, c.table};
    OpenRecordSets(tables);
    // The parent's key is set on buffer 1 before the child becomes current, because ComposedKey
    // works on the current record set.
    RecordSetOf(1, 1)->KeyPadre("0007");
    SetCurrentModule(c.module);
    ClsRs* rs = RecordSetOf(1, c.table);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(ComposedKey(), std::string("0007") + c.custom) << c.table << " file " << c.file;
    EXPECT_EQ(rs->KeyPadre(), "0007");
    // The child keeps the parent key and stores the custom part only when its flags include 2.
    EXPECT_EQ(rs->KeyCustom(), c.flags & 2 ? c.custom : "") << c.table;
  }
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(RegistryTest, ComposedKeyWithoutParentKeepsTheTablesOwnKeyPadre) {
  DictionaryBuilder builder;
  builder.AddTable(Table(11, 41, 0, 30, 2));
  const int16_t tables[] = {11};
  OpenRecordSets(tables);
  ClsRs* rs = RecordSetOf(1, 11);
  rs->KeyPadre("ABCD");
  // With no parent (third argument 0), the table's own "ABCD" is followed by "011" and module
  // "0000".
  EXPECT_EQ(ComposedKey(), "ABCD0110000");
}

TEST_F(RegistryTest, ParentWithFlagsSixContributesAllThreeParts) {
  DictionaryBuilder builder;
  builder.AddTable(Table(1, 1, 0, 30, 0)).AddTable(Table(20, 42, 1, 30, 6)).AddTable(Table(40, 45, 20, 30, 2));
  const int16_t tables[] = {1, 20, 40};
  OpenRecordSets(tables);
  ClsRs* parent = RecordSetOf(1, 20);
  parent->KeyPadre("0007");
  parent->KeyCustom("0200000");
  parent->KeyMov("00042");
  RecordSetOf(1, 40);
  // The parent, with flags 6, gives KeyPadre + KeyCustom + KeyMov ("0007" + "0200000" + "00042").
  // The child, with flags 2, adds "040" + "0000". The child's KeyPadre becomes the parent's 16
  // bytes.
  EXPECT_EQ(ComposedKey(),
            "0007020000000042"
            "0400000");
  EXPECT_EQ(FindRecordSet(40)->KeyPadre(), "0007020000000042");
  // A parent with flags 2 gives KeyPadre + KeyCustom only.
  ResetDictionary();
  DictionaryBuilder again;
  again.AddTable(Table(1, 1, 0, 30, 0)).AddTable(Table(20, 42, 1, 30, 2)).AddTable(Table(40, 45, 20, 30, 0));
  RecordSetOf(1, 40);
  EXPECT_EQ(ComposedKey(), "00070200000");
}

TEST_F(RegistryTest, RecordKeyByFileNumber) {
  struct Case {
    int16_t table;
    int16_t file;
    int flags;
    int16_t key;
    const char* expected;
  };
  // Each case is checked by file. File 1 gives table 1's key. Files 7 and 12, which have no
  // parent, give the table's own KeyPadre for any key number. File 14 gives the composed key for
  // key 2, and files 18, 21 and 31 give the table number. File 41 gives the composed key with
  // flags 2, adds KeyMov with flags 6, gives parent key plus KeyMov with flags 4, and gives
  // nothing for key 2.
  const Case cases[] = {
      {1, 1, 0, 1, "0007"},
      {90, 1, 2, 1, "0007"},
      {91, 7, 2, 1, "OWN"},
      {92, 12, 2, 3, "OWN"},
      {93, 14, 2, 2, "00070930000"},
      {94, 18, 2, 1, "094"},
      {95, 21, 0, 2, "095"},
      {96, 31, 6, 1, "096"},
      {97, 41, 2, 1, "00070970000"},
      {98, 41, 6, 1, "0007098000012345"},
      {99, 41, 2, 2, ""},
      {100, 41, 4, 1, "000712345"},
  };
  for (const Case& c : cases) {
    DictionaryBuilder builder;
    builder.AddTable(Table(1, 1, 0, 30, 0));
    if (c.table != 1) builder.AddTable(Table(c.table, c.file, c.file == 7 || c.file == 12 ? 0 : 1, 30, c.flags));
    std::vector<int16_t> tables = {1};
    if (c.table != 1) tables.push_back(c.table);
    OpenRecordSets(tables);
    RecordSetOf(1, 1)->KeyPadre("0007");
    ClsRs* rs = RecordSetOf(1, c.table);
    if (c.table != 1) rs->KeyPadre("OWN");
    // KeyMov is set in every case, so it appears only where the flags include the movement.
    rs->KeyMov("12345");
    EXPECT_EQ(RecordKey(c.key), c.expected) << c.table << " file " << c.file;
  }
}

// Each buffer holds its own keys, and RecordKey uses the parent keys of the buffer on which the
// child is selected.
TEST_F(RegistryTest, KeysFollowTheCurrentBuffer) {
  DictionaryBuilder builder;
  builder.AddTable(Table(1, 1, 0, 30, 0)).AddTable(Table(11, 41, 1, 30, 2));
  const int16_t tables[] = {1, 11};
  OpenRecordSets(tables);
  RecordSetOf(1, 1)->KeyPadre("0001");
  RecordSetOf(2, 1)->KeyPadre("0002");
  RecordSetOf(2, 11);
  EXPECT_EQ(RecordKey(1), "00020110000");
  RecordSetOf(1, 11);
  EXPECT_EQ(RecordKey(1), "00010110000");
}

}  // namespace
}  // namespace archive
