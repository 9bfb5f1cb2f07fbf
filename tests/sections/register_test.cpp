/*
 * Tests the transfer register, an XML file per declaration that records, by table, module and
 * field, the text a transfer wrote and its source. With forced data on, a later run uses that
 * register to keep the fields a user changed since the transfer. The tests cover several areas:
 * how the file path is built and which keys or folder names are refused; how entries are added,
 * replaced and ordered; how record-buffer fields become entry text; how load and save round-trip,
 * and how they treat odd or unusable files; and how the merge compares the loaded copy with a
 * snapshot. A test must load before it saves or merges, and a merge also needs SetEnabled, the
 * force_data flag and KeepSnapshotOf.
 */
#include "sections/register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "env/box_recorder.h"
#include "platform/message_box.h"
#include "platform/spare_files.h"
#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "support/sections_fixture.h"

namespace {

using testsupport::kSectionTable;

constexpr char kWarningText[] =
    "Rilevata una mancanza di autorizzazioni nella scrittura su disco delle informazioni utili per la gestione "
    "della barratura \"Forza dati\".\r\nVerificare le autorizzazioni e ripetere il passaggio dati.";

// Dereferences the registry result directly, so tests call it only after LoadSection has put the
// section's record set in place.
archive::ClsRs& Section() { return *archive::FindRecordSet(kSectionTable); }

// SetUp sets the source to "CTB", so every expected entry carries from="CTB" unless a test changes
// the source before adding.
class RegisterTest : public testsupport::SectionsTest {
 protected:
  void SetUp() override {
    SectionsTest::SetUp();
    Register().SetSource("CTB");
  }

  sections::Register& Register() const { return State().transfer_register; }

  std::string ReadRegisterFile(const std::string& key = "0001") const {
    return testsupport::TempRoot::ReadFile(RegisterFile(key));
  }
  void WriteRegisterFile(const std::string& bytes, const std::string& key = "0001") const {
    root_.WriteFile(RegisterFile(key), bytes);
  }
};

// ---- Location ----

struct PathCase {
  const char* name;
  const char* source;
  const char* key;
  // std::nullopt means the location carries no file_lav at all, as opposed to an empty one.
  std::optional<std::string> file_lav;
  const char* company;
  // An empty string means FilePath refuses the combination and yields no path.
  const char* expected;
};

class RegisterPathTest : public RegisterTest, public ::testing::WithParamInterface<PathCase> {};

// The path is drive + complete_path + "\ARCHIVI\" + folder + "\COLORDATA" + key + ".XML". For
// example, source "anti " with key "0042" and file_lav "LAV7" gives
// E:\SUITE\IVA-2020\ARCHIVI\LAV7\COLORDATA0042.XML.
TEST_P(RegisterPathTest, ComposesTheFileOfTheDeclaration) {
  const PathCase& c = GetParam();
  Register().SetSource(c.source);
  SetDeclaration(c.key);
  // The lambda captures the parameter by reference; GetParam's object outlives the test body, so
  // the reference stays valid for FilePath.
  Register().SetLocationProvider([&c] {
    sections::RegisterLocation location;
    location.archive_drive = "E:";
    location.complete_path = "\\SUITE\\IVA-2020";
    location.company_code = c.company;
    location.file_lav = c.file_lav;
    return location;
  });
  EXPECT_EQ(Register().FilePath(), c.expected);
}

// file_lav replaces the company folder only for a source other than CTB, and only when it is
// non-empty and holds no "..", slash or backslash. A key holding "..", a slash or a drive colon,
// an empty key, or a company ".." makes FilePath return "".
const PathCase kPathCases[] = {
    {"Accounting", "CTB", "0001", std::nullopt, "001", "E:\\SUITE\\IVA-2020\\ARCHIVI\\001\\COLORDATA0001.XML"},
    {"FileLavForOtherSource", "anti ", "0042", "LAV7", "001", "E:\\SUITE\\IVA-2020\\ARCHIVI\\LAV7\\COLORDATA0042.XML"},
    {"FileLavIgnoredForCtb", "CTB", "0042", "LAV7", "001", "E:\\SUITE\\IVA-2020\\ARCHIVI\\001\\COLORDATA0042.XML"},
    {"UnsafeFileLavIgnored", "ANTI", "0001", "..\\OTHER", "001",
     "E:\\SUITE\\IVA-2020\\ARCHIVI\\001\\COLORDATA0001.XML"},
    {"FileLavWithSlashIgnored", "ANTI", "0001", "A/B", "002", "E:\\SUITE\\IVA-2020\\ARCHIVI\\002\\COLORDATA0001.XML"},
    {"EmptyFileLavIgnored", "ANTI", "0001", "", "001", "E:\\SUITE\\IVA-2020\\ARCHIVI\\001\\COLORDATA0001.XML"},
    {"KeyClimbingOutRefused", "CTB", "..\\..\\X", std::nullopt, "001", ""},
    {"KeyWithSlashRefused", "CTB", "00/1", std::nullopt, "001", ""},
    {"KeyWithDriveRefused", "CTB", "C:X", std::nullopt, "001", ""},
    {"EmptyKeyRefused", "CTB", "", std::nullopt, "001", ""},
    {"UnsafeCompanyRefused", "CTB", "0001", std::nullopt, "..", ""},
};

// gtest requires each generated test name to be unique and made only of letters, digits and
// underscores, so every name field follows that rule.
INSTANTIATE_TEST_SUITE_P(Cases, RegisterPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// Without a location provider, the register falls back to its default drive and folders with
// company 001 and the fixture's key.
TEST_F(RegisterTest, DefaultLocationIsTheArchiveOfTheCompany) {
  EXPECT_EQ(Register().FilePath(), "D:\\IVASUITE\\2020\\IVA-2020\\ARCHIVI\\001\\COLORDATA0001.XML");
}

TEST_F(RegisterTest, SourceIsTrimmedAndUpperCased) {
  Register().SetSource("  anti ");
  EXPECT_EQ(Register().Source(), "ANTI");
}

// ---- Entries ----

TEST_F(RegisterTest, ReRegisteringAFieldMovesItsOnlyEntryToTheEnd) {
  // A field keeps at most one entry per module: registering field 9 again removes the entry
  // holding A and appends C after B. Element names are TAB plus three digits, CSTM plus four
  // digits, and IP plus three digits.
  Register().AddEntry(11, 9, "A");
  Register().AddEntry(11, 10, "B");
  Register().AddEntry(11, 9, "C");
  EXPECT_EQ(Register().DocumentText(),
            "<ROOT><TAB011><CSTM0000><IP010 from=\"CTB\">B</IP010><IP009 from=\"CTB\">C</IP009></CSTM0000></TAB011>"
            "</ROOT>");
}

// The current module chooses the CSTM element, and the source in force at each AddEntry goes into
// its from attribute. New tables follow in order of first registration, not by number, so TAB001
// comes after TAB011.
TEST_F(RegisterTest, NewTablesAndModulesAreAppended) {
  Register().AddEntry(11, 9, "A");
  archive::SetCurrentModule(2);
  Register().SetSource("ANTI");
  Register().AddEntry(11, 9, "B");
  archive::SetCurrentModule(0);
  Register().AddEntry(1, 29, "C");
  EXPECT_EQ(Register().DocumentText(),
            "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">A</IP009></CSTM0000><CSTM0002><IP009 from=\"ANTI\">B</IP009>"
            "</CSTM0002></TAB011><TAB001><CSTM0000><IP029 from=\"ANTI\">C</IP029></CSTM0000></TAB001></ROOT>");
  // The third argument chooses the module: the same table and field hold B in module 2 and A in
  // module 0.
  EXPECT_EQ(Register().EntryValue(11, 9, 2), "B");
  EXPECT_EQ(Register().EntryValue(11, 9, 0), "A");
}

struct FieldTextCase {
  const char* name;
  int16_t field;
  bool only_if_filled;
  // std::nullopt means the case expects no entry; it is not the same as an empty text.
  std::optional<std::string> entry;  // nothing: no entry made
};

class RegisterFieldTest : public RegisterTest, public ::testing::WithParamInterface<FieldTextCase> {};

// Field 5 is six characters at offset 24, so "abc" is entered padded to "abc   ". The current
// table is set to 802 first to prove RegisterField switches to the section's table and switches
// back.
TEST_P(RegisterFieldTest, EntersTheFieldAsTheRecordBuffersReadIt) {
  const FieldTextCase& c = GetParam();
  LoadSection({{24, "abc"}});
  Section().CampoDouble(36, 0, true, -1.5);   // field 8, whole amount
  Section().CampoDouble(44, 0, true, -0.25);  // field 9, two decimals
  Section().CampoInteger(52, 12);             // field 10
  archive::SetCurrentTable(802);
  Register().RegisterField(Section(), c.field, c.only_if_filled);
  EXPECT_EQ(Register().EntryValue(11, c.field), c.entry);
  EXPECT_EQ(archive::CurrentTable(), 802) << "the current table is restored";
}

// Only blank text and a zero list integer count as unfilled: with only_if_filled they make no
// entry, and without it they give ten blanks and "" respectively. A whole amount drops its
// fraction, so -1.5 gives "-1", while two decimals keep -0.25 as "-0.25".
const FieldTextCase kFieldTextCases[] = {
    {"Text", 5, false, std::string("abc   ")},
    {"TextIfFilled", 5, true, std::string("abc   ")},
    {"BlankText", 12, false, std::string(10, ' ')},
    {"BlankTextIfFilled", 12, true, std::nullopt},
    {"WholeAmountDropsItsFraction", 8, false, std::string("-1")},
    {"MinusAQuarter", 9, true, std::string("-0.25")},
    {"Integer", 10, true, std::string("12")},
    {"ZeroListInteger", 11, false, std::string("")},
    {"ZeroListIntegerIfFilled", 11, true, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegisterFieldTest, ::testing::ValuesIn(kFieldTextCases),
                         [](const ::testing::TestParamInfo<FieldTextCase>& info) { return info.param.name; });

// kIfFilled skips blank field 12 and zero field 8, so the older OLD and 100 remain. A plain
// RegisterField then overwrites OLD with the ten blanks of the field.
TEST_F(RegisterTest, OnlyIfFilledKeepsAnOlderEntry) {
  Register().AddEntry(11, 12, "OLD");
  Register().AddEntry(11, 8, "100");
  LoadSection();  // field 12 blank, field 8 zero
  Register().RegisterField(kSectionTable, 12, sections::kIfFilled);
  Register().RegisterField(kSectionTable, 8, sections::kIfFilled);
  EXPECT_EQ(Register().EntryValue(11, 12), "OLD");
  EXPECT_EQ(Register().EntryValue(11, 8), "100");
  Register().RegisterField(kSectionTable, 12, false);
  EXPECT_EQ(Register().EntryValue(11, 12), "          ");
}

// Field 14 lies beyond the table's fields, and table 555 has no record set. Neither is entered, so
// the document stays empty, and each refusal leaves a message code.
TEST_F(RegisterTest, FieldsOutsideTheTableOrTablesWithoutRecordSetAreNotEntered) {
  LoadSection();
  Register().RegisterField(kSectionTable, 14, false);
  Register().RegisterField(555, 1, false);
  EXPECT_EQ(Register().DocumentText(), "");
  EXPECT_TRUE(messages_.Has(90004));
  EXPECT_TRUE(messages_.Has(90042));
}

// Rows register in list order, and the kIfFilled row for blank field 12 is skipped. The range 5 to
// 7 with step 2 registers fields 5 and 7. Field 5 is then entered again and moves after field 13,
// while field 7 is a single blank.
TEST_F(RegisterTest, ListsAndRangesRegisterInTheirOrder) {
  LoadSection({{24, "A"}, {66, "B"}});
  constexpr sections::RegisterRow kRows[] = {{13}, {12, sections::kIfFilled}, {5}};
  Register().RegisterFields(kSectionTable, kRows);
  Register().RegisterFieldRange(kSectionTable, 5, 7, 2);
  EXPECT_EQ(Register().DocumentText(),
            "<ROOT><TAB011><CSTM0000><IP013 from=\"CTB\">B  </IP013><IP005 from=\"CTB\">A     </IP005>"
            "<IP007 from=\"CTB\"> </IP007></CSTM0000></TAB011></ROOT>");
}

// Option rows and rows without a destination field are passed over, and the others register in row
// order: field 13 from offset 66 first, then field 12 from offset 56, padded to ten characters.
TEST_F(RegisterTest, CopiedFieldsRegisterInRowOrderWithoutSkippedOptionRows) {
  LoadSection({{24, "A"}, {56, "B"}, {66, "C"}});
  constexpr sections::CopyRow kRows[] = {
      sections::Text(27, 6, 4, 66, 13, 3),
      sections::Text(27, 6, 4, 24, 5).OptionRow(),
      sections::ConstantInteger(52, 1),  // no destination field: not registered
      sections::Text(33, 6, 5, 56, 12),
  };
  sections::RegisterCopiedFields(kRows, sections::MakeCopyContext(State(), kSectionTable, false, false));
  EXPECT_EQ(Register().DocumentText(),
            "<ROOT><TAB011><CSTM0000><IP013 from=\"CTB\">C  </IP013><IP012 from=\"CTB\">B         </IP012>"
            "</CSTM0000></TAB011></ROOT>");
}

// ---- Load and save ----

TEST_F(RegisterTest, SaveThenLoadKeepsWindows1252Values) {
  // Called so the company folder exists for the save.
  CompanyFolder();
  // Values are held in Windows-1252: byte 0xC0 is written to the file as its two-byte UTF-8 form
  // C3 80 and read back as the single byte.
  Register().AddEntry(11, 12, "CITT\xC0");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP012 from=\"CTB\">CITT\xC3\x80</IP012></CSTM0000></TAB011></ROOT>");

  NewSectionState();
  Register().SetSource("CTB");
  // Load(true) also keeps the merge copy, which CopyLoaded reports.
  EXPECT_TRUE(Register().Load(true));
  EXPECT_TRUE(Register().CopyLoaded());
  EXPECT_EQ(Register().EntryValue(11, 12), "CITT\xC0");
}

TEST_F(RegisterTest, LoadedEntriesAreKeptAndExtended) {
  WriteRegisterFile(
      "<ROOT><TAB011><CSTM0000><IP009 from=\"ANTI\">X</IP009><IP010 from=\"CTB\">Y</IP010>"
      "</CSTM0000></TAB011></ROOT>");
  // Loaded entries become part of the register: adding field 9 removes the ANTI entry X and
  // appends Z from CTB after the untouched Y.
  ASSERT_TRUE(Register().Load(true));
  Register().AddEntry(11, 9, "Z");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP010 from=\"CTB\">Y</IP010><IP009 from=\"CTB\">Z</IP009></CSTM0000>"
            "</TAB011></ROOT>");
}

// Each load starts from its own file: nothing of the document before it is looked at.
TEST_F(RegisterTest, EachLoadStartsFromItsOwnFile) {
  // Entries without a from attribute load too. The second Load replaces the whole document, so B
  // from before is gone and only the second file's entries remain to be replaced.
  WriteRegisterFile("<ROOT><TAB011><CSTM0000><IP009>A</IP009></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  Register().AddEntry(11, 10, "B");
  WriteRegisterFile("<ROOT><TAB011><CSTM0000><IP010>C</IP010><IP009>D</IP009></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  Register().AddEntry(11, 10, "E");
  Register().AddEntry(11, 11, "F");
  EXPECT_EQ(Register().DocumentText(),
            "<ROOT><TAB011><CSTM0000><IP009>D</IP009><IP010 from=\"CTB\">E</IP010><IP011 from=\"CTB\">F</IP011>"
            "</CSTM0000></TAB011></ROOT>");
}

// A file written elsewhere may hold an entry twice, or a table or module twice: the
// first in document order is the one read and the one replaced, each time.
TEST_F(RegisterTest, AnEntryHeldTwiceIsReplacedInDocumentOrder) {
  WriteRegisterFile(
      "<ROOT><TAB011><CSTM0000><IP009>A</IP009><IP009>B</IP009></CSTM0000></TAB011>"
      "<TAB011><CSTM0000><IP010>C</IP010></CSTM0000><CSTM0000><IP010>D</IP010></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 9), "A");
  EXPECT_EQ(Register().EntryValue(11, 10), "C");
  // Replacing removes the first IP009 in document order (A) and appends Z at the end of the first
  // table's first module, so B now comes first.
  Register().AddEntry(11, 9, "Z");
  EXPECT_EQ(Register().EntryValue(11, 9), "B") << "the second old entry comes first now";
  // C sat in the second TAB011's first module: it is removed, leaving an empty CSTM0000, and Y is
  // appended to the first table's first module.
  Register().AddEntry(11, 10, "Y");
  EXPECT_EQ(Register().EntryValue(11, 10), "Y") << "appended to the first table's module";
  // X removes B, the first IP009 now, so that module ends as Z, Y, X.
  Register().AddEntry(11, 9, "X");
  EXPECT_EQ(Register().EntryValue(11, 9), "Z") << "B went; Z stands before X";
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">Z</IP009><IP010 from=\"CTB\">Y</IP010>"
            "<IP009 from=\"CTB\">X</IP009></CSTM0000></TAB011>"
            "<TAB011><CSTM0000/><CSTM0000><IP010>D</IP010></CSTM0000></TAB011></ROOT>");
}

// A processing instruction carries a name as an element does, but holds no entries: one
// named like the root, a table or an entry stays where it is, and the entries go into
// the elements.
TEST_F(RegisterTest, AProcessingInstructionNamedLikeAnElementStaysAside) {
  // In both files the processing instructions keep their places. In the second file only the first
  // of the two IP009 elements is replaced, so EntryValue still finds A.
  const char* const files[] = {
      "<?ROOT note?><ROOT><?TAB011 note?><TAB011><CSTM0000><IP009>A</IP009></CSTM0000></TAB011></ROOT>",
      // An entry held twice: the file is searched element by element.
      "<ROOT><?TAB011 note?><TAB011><CSTM0000><IP009>A</IP009><IP009>A</IP009></CSTM0000></TAB011></ROOT>",
  };
  const char* const expected[] = {
      "<?ROOT note?><ROOT><?TAB011 note?><TAB011><CSTM0000><?IP009 x?><IP009 from=\"CTB\">B</IP009></CSTM0000>"
      "</TAB011></ROOT>",
      "<ROOT><?TAB011 note?><TAB011><CSTM0000><?IP009 x?><IP009>A</IP009><IP009 from=\"CTB\">B</IP009></CSTM0000>"
      "</TAB011></ROOT>",
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    std::string file = files[i];
    // Puts a processing instruction named like the entry directly before the first IP009 element
    // of each file.
    file.insert(file.find("<IP009>"), "<?IP009 x?>");
    WriteRegisterFile(file);
    ASSERT_TRUE(Register().Load(true));
    Register().AddEntry(11, 9, "B");
    EXPECT_EQ(Register().DocumentText(), expected[i]) << files[i];
    EXPECT_EQ(Register().EntryValue(11, 9), i == 0 ? "B" : "A");
  }
}

TEST_F(RegisterTest, SaveReplacesTheFileWithoutLeavingTemporaryFiles) {
  WriteRegisterFile(std::string(5000, ' ') + "<ROOT/>");
  ASSERT_TRUE(Register().Load(true));
  Register().AddEntry(11, 9, "A");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(), "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">A</IP009></CSTM0000></TAB011></ROOT>");
  // Spare files from the save are removed only here, so the folder listing after it must hold the
  // register alone.
  platform::RemoveSpares();  // as the process does when it ends
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(CompanyFolder()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"COLORDATA0001.XML"});
}

TEST_F(RegisterTest, NothingRegisteredWritesNoFile) {
  CompanyFolder();
  // A missing file makes Load return false. A save with nothing registered still succeeds but
  // creates no file.
  EXPECT_FALSE(Register().Load(true));
  EXPECT_TRUE(Register().Save());
  EXPECT_FALSE(std::filesystem::exists(RegisterFile("0001")));
}

TEST_F(RegisterTest, MissingFileStartsAnEmptyRegister) {
  CompanyFolder();
  // The missing file leaves no merge copy, yet registering and saving start a new file as usual.
  EXPECT_FALSE(Register().Load(true));
  EXPECT_FALSE(Register().CopyLoaded());
  Register().AddEntry(11, 9, "A");
  EXPECT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(), "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">A</IP009></CSTM0000></TAB011></ROOT>");
}

TEST_F(RegisterTest, WithoutKeepCopyTheMergeCopyIsDropped) {
  WriteRegisterFile("<ROOT/>");
  // Even the minimal document "<ROOT/>" loads and keeps a merge copy. Load(false) then succeeds
  // but drops that copy.
  ASSERT_TRUE(Register().Load(true));
  EXPECT_TRUE(Register().CopyLoaded());
  EXPECT_TRUE(Register().Load(false));
  EXPECT_FALSE(Register().CopyLoaded());
}

TEST_F(RegisterTest, SaveFailureShowsTheWarningAndTheRunGoesOn) {
  // BoxRecorder collects the message boxes shown while it lives, so the test can count them and
  // read their text and style.
  envtest::BoxRecorder boxes;
  // The company folder does not exist: the file cannot be written.
  EXPECT_FALSE(Register().Load(true));
  Register().AddEntry(11, 9, "A");
  // Save returns false and shows one OK box with the warning icon; the failure does not stop later
  // declarations.
  EXPECT_FALSE(Register().Save());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, kWarningText);
  EXPECT_EQ(std::string(sections::kRegisterSaveWarning), kWarningText);
  EXPECT_EQ(boxes.boxes()[0].style, platform::kMbOk | platform::kMbIconWarning);

  // The next declaration is registered and saved as usual.
  SetDeclaration("0002");
  CompanyFolder();
  Register().Load(true);
  Register().AddEntry(11, 9, "B");
  EXPECT_TRUE(Register().Save());
  // The second, successful save adds no box: the count stays at one.
  EXPECT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(ReadRegisterFile("0002"),
            "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">B</IP009></CSTM0000></TAB011></ROOT>");
}

TEST_F(RegisterTest, UnsafeDeclarationKeyIsNeitherReadNorWritten) {
  envtest::BoxRecorder boxes;
  CompanyFolder();
  // EVIL.XML is written in the company folder so that any read of it would show up as entry X.
  root_.WriteFile(CompanyFolder() / "EVIL.XML", "<ROOT><TAB011><CSTM0000><IP009>X</IP009></CSTM0000></TAB011></ROOT>");
  SetDeclaration("..\\EVIL");
  // The key "..\EVIL" is refused: Load reads nothing, no entry X appears, and Save fails with the
  // usual warning.
  EXPECT_FALSE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 9), std::nullopt);
  Register().AddEntry(11, 9, "A");
  EXPECT_FALSE(Register().Save());
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, kWarningText);
}

// The files of the company folder other than the register itself (and the hidden
// spare files of the saves, platform/spare_files.h).
std::vector<std::string> OtherFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "COLORDATA0001.XML" && name[0] != '.') names.push_back(name);
  }
  return names;
}

// A name the register is kept aside under: COLORDATA0001.XML.yyyymmddhhmmss[-n].bad.
bool IsKeptAsideName(const std::string& name) {
  const std::string prefix = "COLORDATA0001.XML.";
  const std::string suffix = ".bad";
  if (name.size() < prefix.size() + 14 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string stamp = name.substr(prefix.size(), 14);
  return stamp.find_first_not_of("0123456789") == std::string::npos;
}

struct BadFileCase {
  const char* name;
  std::string bytes;
  // An empty file has nothing worth keeping, so no copy of it is expected.
  bool kept_aside;  // false: nothing to keep (an empty file)
};

class UnusableRegisterFileTest : public RegisterTest, public ::testing::WithParamInterface<BadFileCase> {};

// An unusable file behaves like a missing one: Load returns false, there is no copy and the
// document is empty. It is moved aside only when a new register is actually saved.
TEST_P(UnusableRegisterFileTest, CountsAsMissingAndIsKeptAsideBeforeANewOneIsSaved) {
  const BadFileCase& c = GetParam();
  WriteRegisterFile(c.bytes);
  EXPECT_FALSE(Register().Load(true));
  EXPECT_FALSE(Register().CopyLoaded());
  EXPECT_EQ(Register().DocumentText(), "");
  Register().AddEntry(11, 9, "A");
  EXPECT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(), "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">A</IP009></CSTM0000></TAB011></ROOT>");
  const std::vector<std::string> others = OtherFiles(CompanyFolder());
  if (!c.kept_aside) {
    EXPECT_TRUE(others.empty());
    return;
  }
  ASSERT_EQ(others.size(), 1u);
  EXPECT_TRUE(IsKeptAsideName(others[0])) << others[0];
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / others[0]), c.bytes);

  // A second unusable file is kept beside the first, which stays as it was.
  WriteRegisterFile(c.bytes + " ");
  Register().Load(true);
  Register().AddEntry(11, 9, "B");
  EXPECT_TRUE(Register().Save());
  EXPECT_EQ(OtherFiles(CompanyFolder()).size(), 2u);
  EXPECT_EQ(testsupport::TempRoot::ReadFile(CompanyFolder() / others[0]), c.bytes);
}

// Blanks only, text, binary bytes, a truncated document, another root element and two root
// elements are all refused as unusable.
const BadFileCase kBadFiles[] = {
    {"Empty", "", false},
    {"OnlyBlanks", "  \r\n ", true},
    {"NotXml", "this is not a register", true},
    {"Binary", std::string("\x00\x01\x02\xff", 4), true},
    {"Truncated", "<ROOT><TAB011><CSTM0000><IP009>1", true},
    {"OtherRoot", "<OTHER><TAB011/></OTHER>", true},
    {"TwoRoots", "<ROOT/><ROOT/>", true},
};

INSTANTIATE_TEST_SUITE_P(Files, UnusableRegisterFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

// Nothing is registered, so Save writes nothing, and the unusable file stays in place and is not
// moved aside.
TEST_F(RegisterTest, AnUnusableFileStaysWhereItIsWhenNothingIsSaved) {
  WriteRegisterFile("<ROOT><TAB011>");
  EXPECT_FALSE(Register().Load(true));
  EXPECT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(), "<ROOT><TAB011>");
  EXPECT_TRUE(OtherFiles(CompanyFolder()).empty());
}

// A well-formed register holding more than entries: the entries load, and the save
// writes everything back with the new entry in its place.
struct WellFormedCase {
  const char* name;
  std::string file;
  std::string saved;  // after IP010 = "N" is registered
};

class WellFormedRegisterTest : public RegisterTest, public ::testing::WithParamInterface<WellFormedCase> {};

// Whatever the file holds beyond the entries is written back unchanged. The new entry goes last in
// its module, after any trailing whitespace text, as the IndentedLines case shows.
TEST_P(WellFormedRegisterTest, EntriesLoadAndTheRestIsKept) {
  const WellFormedCase& c = GetParam();
  WriteRegisterFile(c.file);
  EXPECT_TRUE(Register().Load(true));
  EXPECT_TRUE(Register().CopyLoaded());
  EXPECT_EQ(Register().EntryValue(11, 9), "X");
  Register().AddEntry(11, 10, "N");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(), c.saved);
  EXPECT_TRUE(OtherFiles(CompanyFolder()).empty());
}

const std::string kEntry = "<IP009 from=\"CTB\">X</IP009>";
const std::string kAdded = "<IP010 from=\"CTB\">N</IP010>";

// Each case adds something that is not an entry, such as an element under the root, a comment, a
// doctype, TAB with no number, other elements under a table or module, a child inside an entry,
// indentation or an external entity. The saved form keeps each of them.
const WellFormedCase kWellFormedFiles[] = {
    {"NoteUnderRoot", "<ROOT><NOTE>checked by hand</NOTE><TAB011><CSTM0000>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<ROOT><NOTE>checked by hand</NOTE><TAB011><CSTM0000>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"Comments", "<!-- register --><ROOT><TAB011><!-- x --><CSTM0000>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<!-- register --><ROOT><TAB011><!-- x --><CSTM0000>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"Doctype", "<!DOCTYPE ROOT><ROOT><TAB011><CSTM0000>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<!DOCTYPE ROOT><ROOT><TAB011><CSTM0000>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"TableWithoutNumber", "<ROOT><TAB/><TAB011><CSTM0000>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<ROOT><TAB/><TAB011><CSTM0000>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"OtherElementsUnderTableAndModule",
     "<ROOT><TAB011><X/><CSTM0000><TAB011/>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<ROOT><TAB011><X/><CSTM0000><TAB011/>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"ChildInsideAnEntry", "<ROOT><TAB011><CSTM0000><IP008>A<B>b</B></IP008>" + kEntry + "</CSTM0000></TAB011></ROOT>",
     "<ROOT><TAB011><CSTM0000><IP008>A<B>b</B></IP008>" + kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
    {"IndentedLines", "<ROOT>\n  <TAB011>\n    <CSTM0000>\n      " + kEntry + "\n    </CSTM0000>\n  </TAB011>\n</ROOT>",
     "<ROOT>\n  <TAB011>\n    <CSTM0000>\n      " + kEntry + "\n    " + kAdded + "</CSTM0000>\n  </TAB011>\n</ROOT>"},
    // The external entity is never read: its reference stays text (escaped when saved).
    {"ExternalEntity",
     "<!DOCTYPE ROOT [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><ROOT><TAB011><CSTM0000><IP008>&x;</IP008>" + kEntry +
         "</CSTM0000></TAB011></ROOT>",
     "<!DOCTYPE ROOT [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><ROOT><TAB011><CSTM0000><IP008>&amp;x;</IP008>" +
         kEntry + kAdded + "</CSTM0000></TAB011></ROOT>"},
};

INSTANTIATE_TEST_SUITE_P(Files, WellFormedRegisterTest, ::testing::ValuesIn(kWellFormedFiles),
                         [](const ::testing::TestParamInfo<WellFormedCase>& info) { return info.param.name; });

// The external entity is not resolved: the entry's value is the literal text "&x;".
TEST_F(RegisterTest, AnExternalEntityIsNeverResolved) {
  WriteRegisterFile(
      "<!DOCTYPE ROOT [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><ROOT><TAB011><CSTM0000><IP009>&x;</IP009>"
      "</CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 9), "&x;");
}

// Entry texts made only of blanks are neither trimmed nor dropped, on load or on save.
TEST_F(RegisterTest, BlankEntryTextsKeepTheirBlanks) {
  WriteRegisterFile(
      "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">   </IP009><IP012 from=\"CTB\"> </IP012>"
      "</CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 9), "   ");
  EXPECT_EQ(Register().EntryValue(11, 12), " ");
  Register().AddEntry(11, 13, "  ");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP009 from=\"CTB\">   </IP009><IP012 from=\"CTB\"> </IP012>"
            "<IP013 from=\"CTB\">  </IP013></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 13), "  ");
}

TEST_F(RegisterTest, TheFileIsAlwaysWellFormedXmlOnePointZero) {
  // Control characters (line ends and tabs too) and bytes without a Windows-1252
  // character are blanks in a new entry; a loaded file that held a control character
  // as a reference gets a blank in its place.
  WriteRegisterFile("<ROOT><TAB011><CSTM0000><IP008 from=\"C&#1;B\">A&#20;B</IP008></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  // The literal is split after \x14 because a hex escape would otherwise absorb the following B.
  // Tracing the 13 bytes: A, 0x14 becomes a blank, B, CR and LF become two blanks, C, the tab
  // becomes a blank, D, then 0x81, 0x9d, 0x7f and NUL become four blanks, then E.
  Register().AddEntry(11, 9,
                      std::string("A\x14"
                                  "B\r\nC\tD\x81\x9d\x7f\0E",
                                  13));
  EXPECT_EQ(Register().EntryValue(11, 9), "A B  C D    E");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP008 from=\"C B\">A B</IP008>"
            "<IP009 from=\"CTB\">A B  C D    E</IP009></CSTM0000></TAB011></ROOT>");
}

// The same for control characters that the file holds as raw bytes.
TEST_F(RegisterTest, RawControlBytesOfALoadedFileBecomeBlanks) {
  // The literal is split after \x01 and \x1f so that the escapes stop there and do not take in the
  // following B.
  WriteRegisterFile("<ROOT><TAB011><CSTM0000><IP008 from=\"C\x01" "B\">A\x1f" "B</IP008></CSTM0000></TAB011></ROOT>");
  ASSERT_TRUE(Register().Load(true));
  Register().AddEntry(11, 9, "Z");
  ASSERT_TRUE(Register().Save());
  EXPECT_EQ(ReadRegisterFile(),
            "<ROOT><TAB011><CSTM0000><IP008 from=\"C B\">A B</IP008>"
            "<IP009 from=\"CTB\">Z</IP009></CSTM0000></TAB011></ROOT>");
}

// An XML declaration, a comment and CR LF indentation around the elements do not stop the entry
// from loading.
TEST_F(RegisterTest, DeclarationsCommentsAndBlanksAreAccepted) {
  WriteRegisterFile(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- register -->\r\n<ROOT>\r\n  <TAB011>\r\n"
      "    <CSTM0000>\r\n      <IP009 from=\"CTB\">12</IP009>\r\n    </CSTM0000>\r\n  </TAB011>\r\n</ROOT>\r\n");
  EXPECT_TRUE(Register().Load(true));
  EXPECT_EQ(Register().EntryValue(11, 9), "12");
}

// ---- The merge of forced fields ----

class MergeTest : public RegisterTest {
 protected:
  // Loads the register file `xml`, switches the merge on and puts the stored record
  // (field 5 "AAA", field 8 100, field 12 "KEEP") into table 011 with its snapshot.
  void Prepare(const std::string& xml) {
    // An empty xml writes no file, so Load finds none; this is the NoRegisterFile case.
    if (!xml.empty()) WriteRegisterFile(xml);
    Register().Load(true);
    Register().SetEnabled(true);
    State().flags.force_data = true;
    LoadSection({{24, "AAA"}, {56, "KEEP"}});
    Section().CampoDouble(36, 0, false, 100);
    // Clearing the change state makes the loaded record the unchanged baseline before the snapshot
    // is taken.
    archive::ClearChanged(kSectionTable);
    Register().KeepSnapshotOf(kSectionTable);
  }
  // The transfer: field 5 "BBB", field 8 200.
  void Transfer() {
    Section().CampoString(24, 6, false, std::string_view("BBB"));
    Section().CampoDouble(36, 0, false, 200);
  }
  std::string Field5() { return Section().CampoString(24, 6, false); }
  double Field8() { return Section().CampoDouble(36, 0, false); }
};

// Builds a register holding a single entry from CTB under the given table and module elements.
std::string OneEntry(const std::string& table, const std::string& module, const std::string& field,
                     const std::string& text) {
  return "<ROOT><" + table + "><" + module + "><" + field + " from=\"CTB\">" + text + "</" + field + "></" + module +
         "></" + table + "></ROOT>";
}

struct MergeCase {
  const char* name;
  std::string xml;
  const char* field5;
  double field8;
};

class MergeCaseTest : public MergeTest, public ::testing::WithParamInterface<MergeCase> {};

// The merge runs when the table's change state or image is read after Transfer. A field whose
// loaded entry, trimmed, differs from the snapshot value counts as a user change, so the stored
// value stays; otherwise the transfer's value is taken. Field 12 is not touched by Transfer, so it
// stays KEEP.
TEST_P(MergeCaseTest, UserChangesSurviveTheTransfer) {
  const MergeCase& c = GetParam();
  Prepare(c.xml);
  Transfer();
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), c.field5);
  EXPECT_EQ(Field8(), c.field8);
  EXPECT_EQ(Section().CampoString(56, 10, false), "KEEP      ");
}

// IP005 ZZZ differs from the stored AAA, so AAA stays, while "  AAA  " equals it after trimming.
// IP008 50 differs from 100, so 100 stays. Entries for another module or table, or for IP099
// beyond the table, protect nothing.
const MergeCase kMergeCases[] = {
    {"EntryEqualTakesNewValue", OneEntry("TAB011", "CSTM0000", "IP005", "AAA"), "BBB   ", 200},
    {"EntryEqualAfterTrimming", OneEntry("TAB011", "CSTM0000", "IP005", "  AAA  "), "BBB   ", 200},
    {"EntryDiffersKeepsStored", OneEntry("TAB011", "CSTM0000", "IP005", "ZZZ"), "AAA   ", 200},
    {"EmptyEntryDiffersKeepsStored", OneEntry("TAB011", "CSTM0000", "IP005", ""), "AAA   ", 200},
    {"AmountEqualTakesNewValue", OneEntry("TAB011", "CSTM0000", "IP008", "100"), "BBB   ", 200},
    {"AmountDiffersKeepsStored", OneEntry("TAB011", "CSTM0000", "IP008", "50"), "BBB   ", 100},
    {"NoEntryTakesNewValue", OneEntry("TAB011", "CSTM0000", "IP012", "KEEP"), "BBB   ", 200},
    {"OtherModuleDoesNotProtect", OneEntry("TAB011", "CSTM0002", "IP005", "ZZZ"), "BBB   ", 200},
    {"OtherTableDoesNotProtect", OneEntry("TAB013", "CSTM0000", "IP005", "ZZZ"), "BBB   ", 200},
    {"FieldBeyondTheTableIgnored", OneEntry("TAB011", "CSTM0000", "IP099", "ZZZ"), "BBB   ", 200},
    {"NoRegisterFile", "", "BBB   ", 200},
    // A register holding more than entries still protects the user's changes.
    {"RegisterWithOtherElements",
     "<!DOCTYPE ROOT><ROOT><!-- by hand --><NOTE>checked</NOTE><TAB011><CSTM0000><IP005 from=\"CTB\">ZZZ<B/></IP005>"
     "</CSTM0000></TAB011></ROOT>",
     "AAA   ", 200},
};

INSTANTIATE_TEST_SUITE_P(Cases, MergeCaseTest, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST_F(MergeTest, NoMergeWithoutForceDataFlagOrWhenDisabled) {
  Prepare(OneEntry("TAB011", "CSTM0000", "IP005", "ZZZ"));
  Transfer();
  // The flag is cleared after Transfer and before the change state is read, so no merge runs and
  // BBB stays.
  State().flags.force_data = false;
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "BBB   ");
  State().flags.force_data = true;
  Register().SetEnabled(false);
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "BBB   ");
}

// The only transferred change is protected and taken back, so the record equals the snapshot:
// AreaUpd succeeds and the table no longer counts as changed.
TEST_F(MergeTest, RecordIsUnchangedWhenEveryChangeIsTakenBack) {
  Prepare(OneEntry("TAB011", "CSTM0000", "IP005", "ZZZ"));
  Section().CampoString(24, 6, false, std::string_view("BBB"));
  ASSERT_TRUE(Section().AreaUpd());
  EXPECT_FALSE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "AAA   ");
}

// IP005 AAA equals the stored value, so BBB is taken, while IP008 50 differs, so 100 stays.
// Reading the image a second time must give the same bytes.
TEST_F(MergeTest, MergingTwiceGivesTheSameImage) {
  Prepare("<ROOT><TAB011><CSTM0000><IP005>AAA</IP005><IP008>50</IP008></CSTM0000></TAB011></ROOT>");
  Transfer();
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  std::string first = archive::GetRecordImage(kSectionTable);
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(archive::GetRecordImage(kSectionTable), first);
  EXPECT_EQ(Field5(), "BBB   ");
  EXPECT_EQ(Field8(), 100);
}

// Only the entries loaded from the file take part; ZZZ added during the run does not protect field
// 5.
TEST_F(MergeTest, EntriesAddedDuringTheRunDoNotTakePart) {
  Prepare("<ROOT/>");
  Register().AddEntry(11, 5, "ZZZ");
  Transfer();
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "BBB   ");
}

// Without a snapshot there is nothing to compare the entries with, so the transferred values stay.
TEST_F(MergeTest, WithoutSnapshotTheImageStays) {
  Prepare(OneEntry("TAB011", "CSTM0000", "IP005", "ZZZ"));
  Register().DropSnapshots();
  Transfer();
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "BBB   ");
}

TEST_F(MergeTest, IntercalareModuleIsProtectedByItsOwnEntries) {
  // The current module is 2 before Prepare, so the CSTM0002 entry ZZZ applies and keeps AAA.
  archive::SetCurrentModule(2);
  Prepare(OneEntry("TAB011", "CSTM0002", "IP005", "ZZZ"));
  Transfer();
  EXPECT_TRUE(archive::IsChanged(kSectionTable));
  EXPECT_EQ(Field5(), "AAA   ");
}

}  // namespace
