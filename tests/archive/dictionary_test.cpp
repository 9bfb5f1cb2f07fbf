/*
 * Tests the archive dictionary: loading the descriptor, table, combo and field-descriptor files
 * that the test support writes onto a test drive, and reading the loaded dictionary through its
 * accessors. DictionaryLoadTest replaces the message box, the dictionary's fatal end and the
 * message loader with plain functions that record into function-local statics. Each test can then
 * check which boxes were shown, whether the program would have ended, and which message files were
 * read; SetUp clears these records and TearDown uninstalls the hooks. DictionaryAccessTest works
 * on a dictionary built in memory, and the last two suites test the parsing helpers on their own.
 */
#include "archive/dictionary.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/context.h"
#include "archive/encodings.h"
#include "archive/raw_record_file.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "support/archive_fixture.h"
#include "support/dictionary_fixture.h"
#include "support/record_manager_fake.h"
#include "support/temp_root.h"

namespace {

// Windows-form paths on drive D:, which SetUp sets up with root_.Drive('d'). Dictionary sets are
// written under these folders and box texts name them.
const std::string kTables = "D:\\IVASUITE\\2020\\IVA-2020\\TABELLE";
const std::string kProgram = "D:\\IVASUITE\\2020\\IVA-2020";

// One shown message box. The first argument of the observer is not kept.
struct Box {
  int32_t style;
  std::string text;
};
// Function-local statics let the plain-function hooks reach them without captures. They outlive
// each test, which is why SetUp clears them.
std::vector<Box>& Boxes() {
  static std::vector<Box> boxes;
  return boxes;
}
void ObserveBox(int32_t, int32_t style, const std::string& text) { Boxes().push_back({style, text}); }

// Counts calls of the installed fatal end, which the tests install in place of ending the process,
// so a test can see that the program would have ended.
int& FatalEnds() {
  static int count = 0;
  return count;
}
void CountFatalEnd() { ++FatalEnds(); }

// The paths handed to the message loader, in call order.
std::vector<std::string>& LoadedMessageFiles() {
  static std::vector<std::string> paths;
  return paths;
}
void RecordMessageFile(const std::string& path) { LoadedMessageFiles().push_back(path); }

// A file spec with only number, name and record length set; the record length defaults to 20.
archive::FileSpec File(int number, const std::string& name, int16_t record_length = 20) {
  archive::FileSpec spec;
  spec.number = number;
  spec.name = name;
  spec.record_length = record_length;
  return spec;
}

// A table spec with number, file, record length and key flags; the other fields keep their
// defaults.
archive::TableSpec Table(int16_t number, int16_t file, int16_t length = 20, int flags = 0) {
  archive::TableSpec spec;
  spec.number = number;
  spec.file = file;
  spec.record_length = length;
  spec.key_flags = flags;
  return spec;
}

archive::ComboSpec Combo(int table, int progressive, const std::string& code) {
  archive::ComboSpec spec;
  spec.table = table;
  spec.progressive = progressive;
  spec.code = code;
  spec.field_type = 1;
  spec.values = {"A", "B"};
  return spec;
}

// n text fields of length 2, one after the other.
std::vector<archive::FieldSpec> Fields(int n, uint8_t type = 1) {
  std::vector<archive::FieldSpec> fields;
  for (int i = 0; i < n; ++i) fields.push_back({.type = type, .length = 2, .decimals = 0, .offset = i * 2});
  return fields;
}

class DictionaryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SetTestContext();
    // The test drive is set up and the dictionary reset before the hooks are installed, so no
    // earlier test's load is seen.
    root_.Drive('d');
    archive::ResetDictionary();
    Boxes().clear();
    FatalEnds() = 0;
    LoadedMessageFiles().clear();
    platform::SetMessageBoxObserver(&ObserveBox);
    archive::SetDictionaryFatalEnd(&CountFatalEnd);
    archive::SetMessageLoader(&RecordMessageFile);
  }
  void TearDown() override {
    archive::CloseAllFiles();
    archive::ResetDictionary();
    platform::SetMessageBoxObserver(nullptr);
    archive::SetDictionaryFatalEnd(nullptr);
    archive::SetMessageLoader(nullptr);
    // The archive context is put back to its default value after each test.
    archive::Context() = archive::ArchiveContext{};
  }

  bool Write(const testsupport::DictionarySet& set) { return testsupport::WriteDictionarySet(set, kTables, kProgram); }

  testsupport::TempRoot root_;
  // Records numbered messages; the accessor tests expect number 90042 from it.
  testsupport::MessageRecorder messages_;
};

TEST_F(DictionaryLoadTest, TakesEveryRecordOfEveryBatch) {
  testsupport::DictionarySet set;
  set.code = "IVA";
  // More records than one batch holds: 340 file, 714 key and 249 table descriptors.
  for (int f = 1; f <= 345; ++f) set.files.push_back(File(f, "F" + std::to_string(f) + ".BTR"));
  for (int f = 1; f <= 360; ++f) set.keys.push_back({f, 1, {{1, 4, 0, 0}}});
  for (int t = 1; t <= 255; ++t) set.tables.push_back(Table(static_cast<int16_t>(t), static_cast<int16_t>(t)));
  // The counts written are above the batch sizes named in the comment, so the load needs a second
  // batch for each kind of descriptor.
  ASSERT_TRUE(Write(set));

  ASSERT_TRUE(archive::LoadDescriptors("IVA"));
  EXPECT_EQ(archive::FileDescriptorCount(), 346);
  EXPECT_EQ(archive::PositionBlockCount(), 346);
  // 1 and 345 are the ends; 340 and 341 are the last record of the first batch and the first
  // record of the next.
  for (int f : {1, 340, 341, 345}) {
    archive::FileDescriptor descriptor;
    ASSERT_TRUE(archive::GetFileDescriptor(f, descriptor));
    EXPECT_EQ(descriptor.FileNumber(), f);
    std::string name = "F" + std::to_string(f) + ".BTR";
    // Descriptor names come back padded with spaces to 12 characters, for example "F1.BTR"
    // followed by six spaces.
    name.resize(12, ' ');
    EXPECT_EQ(descriptor.Name(), name);
  }
  EXPECT_EQ(archive::KeyHeaderCount(), 360);
  EXPECT_EQ(archive::KeySegmentCount(), 360);
  EXPECT_EQ(archive::KeyLength(360, 1), 4);
  EXPECT_EQ(archive::TableCount(), 256);
  EXPECT_EQ(archive::TableFile(1), 1);
  // Tables 249 and 250 lie on either side of the table batch border.
  EXPECT_EQ(archive::TableFile(249), 249);
  EXPECT_EQ(archive::TableFile(250), 250);
  EXPECT_EQ(archive::TableFile(255), 255);
  // A load reads MSGTAB.BTR from the tables folder exactly once.
  EXPECT_EQ(LoadedMessageFiles(), (std::vector<std::string>{kTables + "\\MSGTAB.BTR"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(DictionaryLoadTest, ComboTableKeepsKeyOneOrderUntilASecondSetComes) {
  testsupport::DictionarySet iva;
  iva.code = "IVA";
  iva.files = {File(1, "A.BTR")};
  iva.tables = {Table(11, 1)};
  // Key 1 of the combo file is the code: C, A, B.
  iva.combos = {Combo(11, 1, "CCC"), Combo(11, 2, "AAA"), Combo(11, 3, "BBB")};
  ASSERT_TRUE(Write(iva));
  testsupport::DictionarySet dmv;
  dmv.code = "DMV";
  dmv.files = {File(2, "B.BTR")};
  dmv.tables = {Table(801, 2)};
  dmv.combos = {Combo(801, 1, "AAB"), Combo(5, 1, "ZZZ")};
  ASSERT_TRUE(Write(dmv));

  ASSERT_TRUE(archive::LoadDescriptors("IVA"));
  auto keys = [] {
    std::vector<std::string> out;
    for (const archive::ComboEntry& e : archive::ComboTable()) out.push_back(e.key);
    return out;
  };
  // Keys are the table number in 4 digits and the progressive in 3, for example table 11,
  // progressive 2 gives "0011002". Sorting by the combo file's key 1 (codes AAA, BBB, CCC) gives
  // progressives 2, 3, 1.
  EXPECT_EQ(keys(), (std::vector<std::string>{"0011002", "0011003", "0011001"}));
  const archive::ComboEntry& first = archive::ComboTable()[0];
  // Codes are padded with spaces to 20 characters.
  EXPECT_EQ(first.code, "AAA" + std::string(17, ' '));
  EXPECT_TRUE(first.has_value_list);
  EXPECT_EQ(first.value_list, "AB");
  EXPECT_EQ(first.field_type, 1);

  ASSERT_TRUE(archive::LoadDescriptors("DMV"));
  // Once a second set is loaded, the table is ordered by key: table 5, from DMV, comes before
  // IVA's table 11.
  EXPECT_EQ(keys(), (std::vector<std::string>{"0005001", "0011001", "0011002", "0011003", "0801001"}));
  ASSERT_NE(archive::FindCombo(801, 1), nullptr);
  EXPECT_EQ(archive::FindCombo(801, 1)->code.substr(0, 3), "AAB");
  // A progressive that no set loaded gives a null pointer.
  EXPECT_EQ(archive::FindCombo(801, 2), nullptr);
  EXPECT_EQ(archive::TableFile(11), 1);
  EXPECT_EQ(archive::TableFile(801), 2);
  EXPECT_EQ(LoadedMessageFiles().size(), 2u);  // every load reads the messages again
}

TEST_F(DictionaryLoadTest, AMissingComboFileIsNoFault) {
  testsupport::DictionarySet set;
  set.code = "IVA";
  set.files = {File(1, "A.BTR")};
  set.tables = {Table(1, 1)};
  ASSERT_TRUE(testsupport::WriteDictionarySet(set, kTables, kProgram, /*combo_file=*/false));
  EXPECT_TRUE(archive::LoadDescriptors("IVA"));
  EXPECT_TRUE(archive::ComboTable().empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DictionaryLoadTest, MissingDescriptorFilesShowNothing) {
  // An unknown code has no descriptor files at all, yet the load succeeds with zero descriptors
  // and no box.
  EXPECT_TRUE(archive::LoadDescriptors("XYZ"));
  EXPECT_EQ(archive::FileDescriptorCount(), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(messages_.messages().empty());
}

// A descriptor file that another workstation holds at that moment (here opened
// exclusively by another process for a little while) is waited for, not taken as
// missing: a dictionary loaded without it would name no record file.
TEST_F(DictionaryLoadTest, ADescriptorFileInUseElsewhereIsWaitedFor) {
  testsupport::DictionarySet set;
  set.code = "IVA";
  set.files = {File(1, "A.BTR"), File(2, "B.BTR")};
  set.keys = {{1, 1, {{1, 4, 0, 0}}}};
  set.tables = {Table(1, 1), Table(2, 2)};
  ASSERT_TRUE(Write(set));

  // The child reports through the pipe whether it got the exclusive open, so the parent starts
  // loading only while the file is really held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child holds the file for 400 ms, then closes it and leaves with _exit so that none of the
  // parent's test teardown runs in it.
  if (holder == 0) {
    ::close(ready[0]);
    archive::RawRecordFile file(/*report=*/false);
    const char opened = file.Open(kTables + "\\FIL_IVA.BTR", archive::kOpenExclusive) == 0 ? 1 : 0;
    (void)!::write(ready[1], &opened, 1);
    ::usleep(400 * 1000);
    (void)file.Close();
    ::_exit(0);
  }
  ::close(ready[1]);
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(opened, 1) << "the other process could not hold the file";

  // This load must wait out the child's 400 ms hold to see both files.
  EXPECT_TRUE(archive::LoadDescriptors("IVA"));
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(archive::FileDescriptorCount(), 3);
  EXPECT_EQ(archive::TableFile(2), 2);
  archive::FileDescriptor descriptor;
  ASSERT_TRUE(archive::GetFileDescriptor(2, descriptor));
  EXPECT_EQ(descriptor.Name().substr(0, 5), "B.BTR");
}

// The same table 11 appears in both sets, so the second load is refused.
TEST_F(DictionaryLoadTest, ATableLoadedTwiceEndsTheProgram) {
  testsupport::DictionarySet iva;
  iva.code = "IVA";
  iva.files = {File(1, "A.BTR")};
  iva.tables = {Table(11, 1)};
  ASSERT_TRUE(Write(iva));
  testsupport::DictionarySet dmv = iva;
  dmv.code = "DMV";
  ASSERT_TRUE(Write(dmv));

  ASSERT_TRUE(archive::LoadDescriptors("IVA"));
  EXPECT_FALSE(archive::LoadDescriptors("DMV"));
  EXPECT_EQ(FatalEnds(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Errore nel caricamento elemento Num 11 del file " + kTables + "\\TAB_DMV.BTR");
  // Masking with 0xF0 keeps only the icon bits of the style.
  EXPECT_EQ(Boxes()[0].style & 0xF0, platform::kMbIconError);
}

TEST_F(DictionaryLoadTest, TwoFieldSetsBackToBackWithTheSecondIndexShifted) {
  testsupport::DictionarySet iva;
  iva.code = "IVA";
  // 100 descriptors of 8 bytes make the 800 bytes checked below.
  iva.fields = {{1, Fields(60)}, {11, Fields(39)}};  // 1 + 99 descriptors = 800 bytes
  testsupport::DictionarySet dmv;
  dmv.code = "DMV";
  // DMV's own index starts its table 801 at descriptor 10, after 10 leading descriptors.
  dmv.leading_descriptors = 10;
  std::vector<archive::FieldSpec> export_fields = Fields(20);
  // Offset 20000 exceeds 16 signed bits once doubled; stored type 106 is a coded type 6.
  export_fields[0] = {.type = 106, .length = 2, .decimals = 3, .offset = 20000, .module_mask = 4};
  dmv.fields = {{801, export_fields}};  // 30 descriptors = 240 bytes, table 801 at 10
  ASSERT_EQ(iva.FieldDescriptorBytes().size(), 800u);
  ASSERT_EQ(dmv.FieldDescriptorBytes().size(), 240u);
  ASSERT_EQ(dmv.StartOf(801), 10);
  ASSERT_TRUE(Write(iva));
  ASSERT_TRUE(Write(dmv));

  ASSERT_TRUE(archive::LoadFieldDictionary("IVA", "D:"));
  ASSERT_TRUE(archive::LoadFieldDictionary("DMV", "D:"));
  // The second set is appended after the first: 800 + 240 = 1040 bytes.
  EXPECT_EQ(archive::FieldDescriptorData().size(), 1040u);
  EXPECT_EQ(archive::FieldCount(1), 60);
  EXPECT_EQ(archive::FieldCount(11), 39);
  EXPECT_EQ(archive::FieldCount(801), 20);

  // Table 801 starts at 10 + 100: its first descriptor is at byte 880.
  EXPECT_EQ(archive::FieldDescriptorData().substr(880, 8), archive::EncodeFieldDescriptor(1, export_fields[0]));
  archive::FieldDescriptorInfo field;
  ASSERT_TRUE(archive::FieldDescriptorOf(801, 1, field));
  EXPECT_EQ(field.progressive, 1);
  EXPECT_EQ(field.stored_type, 106);
  // Stored type 106 normalises to 6 and is coded, as in FieldTypeTest.
  EXPECT_EQ(field.type, 6);
  EXPECT_TRUE(field.IsCoded());
  EXPECT_EQ(field.offset, 20000);  // doubled beyond 16 signed bits and halved back
  EXPECT_EQ(field.decimals, 3);
  EXPECT_EQ(field.module_mask, 4);
  ASSERT_TRUE(archive::FieldDescriptorOf(801, 20, field));
  // The 20th field of table 801 sits at 19 × 2 = 38.
  EXPECT_EQ(field.offset, 38);
  ASSERT_TRUE(archive::FieldDescriptorOf(11, 39, field));
  EXPECT_EQ(field.progressive, 39);
  // The 39th field of table 11 sits at 38 × 2 = 76.
  EXPECT_EQ(field.offset, 76);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DictionaryLoadTest, ATableInBothFieldIndexesEndsTheProgram) {
  testsupport::DictionarySet iva;
  iva.code = "IVA";
  iva.fields = {{5, Fields(3)}};
  testsupport::DictionarySet dmv;
  dmv.code = "DMV";
  dmv.fields = {{801, Fields(2)}, {5, Fields(4)}};
  ASSERT_TRUE(Write(iva));
  ASSERT_TRUE(Write(dmv));

  ASSERT_TRUE(archive::LoadFieldDictionary("IVA", "D:"));
  EXPECT_FALSE(archive::LoadFieldDictionary("DMV", "D:"));
  EXPECT_EQ(FatalEnds(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  // The box names the index file ILI_DMV.TAB in the program folder and the clashing table.
  EXPECT_EQ(Boxes()[0].text, "Errore caricamento del file " + kProgram + "\\ILI_DMV.TAB Tabella n. 5");
  EXPECT_EQ(Boxes()[0].style & 0xF0, platform::kMbIconError);
  EXPECT_EQ(archive::FieldCount(5), 3);  // nothing of the refused set was taken
  EXPECT_EQ(archive::FieldCount(801), 0);
}

TEST_F(DictionaryLoadTest, MissingOrEmptyFieldFilesEndTheProgram) {
  struct Case {
    bool vet;
    bool ili_empty;
    std::string message;
  };
  // The cases are: no VET file at all, and a VET file of 16 NUL bytes next to an empty ILI file.
  // Both end the program with a not-found box.
  const Case cases[] = {
      {false, false, "File " + kProgram + "\\VET_IVA.TAB non trovato"},
      {true, true, "File " + kProgram + "\\ILI_IVA.TAB non trovato"},
  };
  for (const Case& c : cases) {
    Boxes().clear();
    FatalEnds() = 0;
    archive::MakeFolders(kProgram);
    platform::RemoveFile(kProgram + "\\VET_IVA.TAB");
    if (c.vet) {
      ASSERT_TRUE(platform::WriteFileAtomic(kProgram + "\\VET_IVA.TAB", std::string(16, '\0')));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(kProgram + "\\ILI_IVA.TAB", c.ili_empty ? "" : std::string(7992, '\0')));
    EXPECT_FALSE(archive::LoadFieldDictionary("IVA", "D:"));
    EXPECT_EQ(FatalEnds(), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.message);
  }
  // Without a drive the bare names are used.
  Boxes().clear();
  // Called without a drive, the box names the files without a folder.
  EXPECT_FALSE(archive::LoadFieldDictionary("QQQ"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "File VET_QQQ.TAB non trovato");
}

// With no fatal end installed the box is shown and the load fails; the process goes on.
TEST_F(DictionaryLoadTest, WithoutAFatalEndTheLoadReportsTheFailure) {
  archive::SetDictionaryFatalEnd(nullptr);
  EXPECT_FALSE(archive::LoadFieldDictionary("QQQ"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "File VET_QQQ.TAB non trovato");
  // The whole style is checked here, not just its icon bits.
  EXPECT_EQ(Boxes()[0].style, platform::kMbOk | platform::kMbIconError);
  EXPECT_EQ(FatalEnds(), 0);
}

TEST_F(DictionaryLoadTest, DamagedFieldFilesAreNamedAndNeverReadPastTheirEnd) {
  testsupport::DictionarySet set;
  set.code = "IVA";
  set.fields = {{1, Fields(2)}, {3, Fields(4)}};
  ASSERT_TRUE(Write(set));
  // The index claims 50 fields for table 3; the descriptor file gets 5 stray bytes.
  std::string index = set.FieldIndexBytes();
  // Index entries are 8 bytes, so table 3's entry starts at byte 16, and its field count, 4 bytes
  // in, is replaced by 50 in MKL's encoding.
  index.replace(2 * 8 + 4, 4, archive::MKL(50));
  index.resize(7000);  // and is cut short
  ASSERT_TRUE(platform::WriteFileAtomic(kProgram + "\\ILI_IVA.TAB", index));
  // The 56 bytes of descriptors plus 5 stray bytes make 61, which is not a multiple of 8, as the
  // first box says.
  ASSERT_TRUE(platform::WriteFileAtomic(kProgram + "\\VET_IVA.TAB", set.FieldDescriptorBytes() + "12345"));

  EXPECT_TRUE(archive::LoadFieldDictionary("IVA", "D:"));
  EXPECT_EQ(FatalEnds(), 0);
  // Damage is reported in boxes while the load goes on and succeeds; the program does not end.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "File " + kProgram + "\\VET_IVA.TAB danneggiato: lunghezza 61 non multipla di 8");
  EXPECT_EQ(Boxes()[1].text, "File " + kProgram + "\\ILI_IVA.TAB danneggiato: lunghezza 7000 invece di 7992");
  EXPECT_NE(Boxes()[2].text.find("ILI_IVA.TAB danneggiato: Tabella n. 3 (byte 16)"), std::string::npos);

  EXPECT_EQ(archive::FieldCount(1), 2);
  EXPECT_EQ(archive::FieldCount(3), 5);  // cut to the descriptors there are (3..7 of 8)
  archive::FieldDescriptorInfo field;
  EXPECT_TRUE(archive::FieldDescriptorOf(3, 4, field));
  EXPECT_TRUE(archive::FieldDescriptorOf(3, 5, field));  // the padded stray bytes
  // A failed lookup leaves the field with length 0.
  EXPECT_FALSE(archive::FieldDescriptorOf(3, 6, field));
  EXPECT_EQ(field.length, 0);
}

TEST_F(DictionaryLoadTest, DamagedDescriptorBatchesAreNamedAndTheSoundRecordsKept) {
  testsupport::FakeRecordManager fake;
  const std::string fil = kTables + "\\FIL_IVA.BTR";
  int extended_calls = 0;
  fake.OnCall([&](testsupport::RecordManagerCall& call) -> int16_t {
    switch (call.operation) {
      case archive::kOpOpen:
        // The key includes a trailing NUL. Every other file's open fails with a nonzero status, so
        // only FIL_IVA.BTR is read.
        return call.key == fil + '\0' ? 0 : 12;
      case archive::kOpGetGreaterOrEqual:
        return 0;
      case archive::kOpGetNextExtended: {
        ++extended_calls;
        // Each record in a batch is a 2-byte length, 4 filler bytes, then the encoded descriptor
        // cut to that length.
        auto entry = [](int number, size_t length) {
          return archive::MKI(static_cast<int16_t>(length)) + std::string(4, 'p') +
                 archive::EncodeFileDescriptor(File(number, "N" + std::to_string(number))).substr(0, length);
        };
        std::string batch;
        if (extended_calls == 1) {
          // Three records announced: one sound, one of the wrong length, one cut off.
          batch = archive::MKI(3) + entry(1, 38) + entry(2, 20) + entry(3, 38).substr(0, 10);
        } else {
          batch = archive::MKI(1) + entry(7, 38);  // the last batch comes with status 9
        }
        call.data.replace(0, batch.size(), batch);
        call.data_length = static_cast<uint32_t>(batch.size());
        return extended_calls == 1 ? 0 : 9;
      }
      default:
        return 0;
    }
  });
  EXPECT_TRUE(archive::LoadDescriptors("IVA"));

  // The extended descriptors: "UC" first, then "EG"; 340 records of 38 + 6 bytes.
  const auto calls = fake.CallsOf(archive::kOpGetNextExtended);
  ASSERT_EQ(calls.size(), 2u);
  std::string expected = archive::MKI(26) + "UC" + archive::MKI(0) + archive::MKI(1);
  expected +=
      std::string(1, '\0') + archive::MKI(3) + archive::MKI(0) + "\x02" + std::string(1, '\0') + std::string(3, '\0');
  expected += archive::MKI(340) + archive::MKI(1) + archive::MKI(38) + archive::MKI(0);
  // The request buffer holds 340 records of 44 bytes plus 2: 14962 bytes.
  EXPECT_EQ(calls[0].data_length, 340u * 44 + 2);
  EXPECT_EQ(calls[0].data.substr(0, 26), expected);
  EXPECT_EQ(calls[0].data.substr(26), std::string(340 * 44 + 2 - 26, '\0'));
  EXPECT_EQ(calls[1].data.substr(2, 2), "EG");
  EXPECT_EQ(fake.CallsOf(archive::kOpGetGreaterOrEqual)[0].key.substr(0, 3), std::string(3, '\0'));
  EXPECT_EQ(fake.CallsOf(archive::kOpOpen)[0].key_number, archive::kOpenReadOnly);

  archive::FileDescriptor descriptor;
  EXPECT_EQ(archive::FileDescriptorCount(), 8);
  ASSERT_TRUE(archive::GetFileDescriptor(1, descriptor));
  EXPECT_EQ(descriptor.FileNumber(), 1);
  ASSERT_TRUE(archive::GetFileDescriptor(7, descriptor));
  EXPECT_EQ(descriptor.FileNumber(), 7);
  ASSERT_TRUE(archive::GetFileDescriptor(2, descriptor));
  // Record 2, refused for its length, leaves slot 2 empty.
  EXPECT_TRUE(descriptor.IsEmpty());

  // Each damaged record gets its own box naming its batch and record.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "File " + fil + " danneggiato: blocco 1, record 2 lungo 20 byte invece di 38");
  EXPECT_EQ(Boxes()[1].text, "File " + fil + " danneggiato: blocco 1, record 3 oltre la fine dei dati letti");
}

// ---------------------------------------------------------------------------------
// Accessors over a dictionary built in memory.

class DictionaryAccessTest : public testsupport::ArchiveTest {};

// Each case returns true when the accessor gave its neutral value (0, false, or an out parameter
// left as it was). Each bad index must raise exactly one message 90042, carrying the array's text
// and the index.
TEST_F(DictionaryAccessTest, BadIndexesReportTheirTextAndGiveNeutralValues) {
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the neutral value came back
    std::vector<std::string> texts;
  };
  // The out parameters start with number 9, so a lookup that fails must leave 9 in place.
  archive::FileDescriptor file_descriptor(archive::EncodeFileDescriptor(File(9, "KEEP.BTR")));
  archive::KeyDescriptor key_descriptor(archive::EncodeKeyHeader(9, 1, 1, 3));
  archive::TableDescriptor table_descriptor(archive::EncodeTableDescriptor(Table(9, 9)));
  const Case cases[] = {
      {"TableFile 0", [] { return archive::TableFile(0) == 0; }, {"g_aTree NRTABIDX", "0"}},
      {"TableFile -3", [] { return archive::TableFile(-3) == 0; }, {"g_aTree NRTABIDX", "-3"}},
      {"TableFile", [] { return archive::TableFile(1000) == 0; }, {"g_aTree NRTABIDX", "1000"}},
      {"TableLength", [] { return archive::TableLength(1000) == 0; }, {"g_aTree NRTABLEN", "1000"}},
      {"ParentTable", [] { return archive::ParentTable(1000) == 0; }, {"g_aTree GETPADRE", "1000"}},
      {"KeyFlags", [] { return archive::KeyFlags(1000) == 0; }, {"g_aTree GETFLAGKEY", "1000"}},
      {"IsMovementTable", [] { return !archive::IsMovementTable(1000); }, {"g_aTree TABMOV", "1000"}},
      {"HasVariablePart", [] { return !archive::HasVariablePart(1000); }, {"g_aTree TABMOV", "1000"}},
      {"SkipComboCheck 0", [] { return !archive::SkipComboCheck(0); }, {"g_aTree SKIPCMBVALUE", "0"}},
      {"SkipComboCheck", [] { return !archive::SkipComboCheck(900); }, {"g_aTree SKIPCMBVALUE", "900"}},
      {"GetFileDescriptor",
       [&] { return !archive::GetFileDescriptor(-1, file_descriptor) && file_descriptor.FileNumber() == 9; },
       {"g_aDesFile", "-1"}},
      {"GetKeyHeader",
       [&] { return !archive::GetKeyHeader(500, key_descriptor) && key_descriptor.FileNumber() == 9; },
       {"g_aDesKey", "500"}},
      {"GetKeySegment",
       [&] { return !archive::GetKeySegment(-1, key_descriptor) && key_descriptor.FileNumber() == 9; },
       {"g_aDesSeg", "-1"}},
      {"GetTableDescriptor",
       [&] { return !archive::GetTableDescriptor(5000, table_descriptor) && table_descriptor.TableNumber() == 9; },
       {"g_aTree", "5000"}},
      {"FieldCount", [] { return archive::FieldCount(1000) == 0; }, {"g_aIli NUMCAMPI", "1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.Clear();
    EXPECT_TRUE(c.call());
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_EQ(messages_.messages()[0].number, 90042);
    EXPECT_EQ(messages_.messages()[0].texts, c.texts);
  }
  // Table 0 is not beyond the table for the other lookups.
  messages_.Clear();
  EXPECT_EQ(archive::TableLength(0), 0);
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(DictionaryAccessTest, TableFlagsAndKeys) {
  archive::DictionaryBuilder builder;
  archive::TableSpec spec = Table(10, 3, 120, 4);
  spec.parent = 1;
  spec.kind = 7;
  spec.variable_part = true;
  spec.skip_combo = true;
  // Key flags 4, 8, 2 and 6 on tables 10 to 13; the loop below expects flags 4, 8 and 6 to mark a
  // movement table, and 2 not.
  builder.AddTable(spec).AddTable(Table(11, 3, 40, 8)).AddTable(Table(12, 3, 40, 2)).AddTable(Table(13, 3, 40, 6));
  builder.AddFile(File(3, "T.BTR")).AddKey(3, 1, {{1, 4, 16, 0}, {5, 3, 0, 0}}).AddKey(3, 2, {{9, 2, 1, 1}});
  EXPECT_EQ(archive::TableFile(10), 3);
  EXPECT_EQ(archive::TableLength(10), 120);
  EXPECT_EQ(archive::ParentTable(10), 1);
  EXPECT_EQ(archive::TableKind(10), 7);
  EXPECT_TRUE(archive::HasVariablePart(10));
  EXPECT_FALSE(archive::HasVariablePart(11));
  EXPECT_TRUE(archive::SkipComboCheck(10));
  EXPECT_FALSE(archive::SkipComboCheck(11));
  struct FlagCase {
    int table;
    int flags;
    bool movement;
  };
  for (const FlagCase& c :
       {FlagCase{10, 4, true}, FlagCase{11, 8, true}, FlagCase{12, 2, false}, FlagCase{13, 6, true}}) {
    EXPECT_EQ(archive::KeyFlags(c.table), c.flags);
    EXPECT_EQ(archive::IsMovementTable(c.table), c.movement);
  }
  // Key 1 of file 3 has segments of length 4 and 3, giving 7; key 2 has one segment of length 2. A
  // missing key or file gives 0.
  EXPECT_EQ(archive::KeyLength(3, 1), 7);
  EXPECT_EQ(archive::KeyLength(3, 2), 2);
  EXPECT_EQ(archive::KeyLength(3, 3), 0);
  EXPECT_EQ(archive::KeyLength(4, 1), 0);
  ASSERT_EQ(archive::KeySegments(3, 1).size(), 2u);
  EXPECT_EQ(archive::KeySegments(3, 1)[1].Position(), 5);
  // File 3 has three segments in all: two from key 1 and one from key 2.
  EXPECT_EQ(archive::FileSegments(3).size(), 3u);
  archive::KeyDescriptor header;
  // Header index 1 is file 3's second key, with one segment of length 2.
  ASSERT_TRUE(archive::GetKeyHeader(1, header));
  EXPECT_EQ(header.Identifier(), "0030200");
  EXPECT_EQ(header.SegmentCount(), 1);
  EXPECT_EQ(header.TotalLength(), 2);
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(DictionaryAccessTest, FieldDescriptorOfTheCurrentTable) {
  // FieldDescriptor reads the progressives of the table current for the record set chosen here.
  // CurrentFieldDescriptor is a reference that each call refills.
  archive::RecordSetOf(1, 11);
  ASSERT_TRUE(archive::FieldDescriptor(3));
  const archive::FieldDescriptorInfo& current = archive::CurrentFieldDescriptor();
  EXPECT_EQ(current.progressive, 3);
  EXPECT_EQ(current.offset, 11);
  EXPECT_EQ(current.length, 6);
  ASSERT_TRUE(archive::FieldDescriptor(11));
  EXPECT_EQ(current.type, 6);
  EXPECT_TRUE(current.IsCoded());

  // Out of the table's progressives: the progressive and nothing else.
  EXPECT_FALSE(archive::FieldDescriptor(21));
  EXPECT_EQ(current.progressive, 21);
  EXPECT_EQ(current.length, 0);
  EXPECT_EQ(current.type, 0);
  // Progressive 0 is refused as well.
  EXPECT_FALSE(archive::FieldDescriptor(0));
  EXPECT_TRUE(messages_.messages().empty());
}

TEST(FieldTypeTest, StoredTypesAreNormalised) {
  struct Case {
    int stored;
    int16_t type;
    bool coded;
  };
  // Types 0–49 are kept. 50–99 lose 50, 100–199 lose 100, and 200 and up lose 200. Only 101–199
  // are coded; for example, 106 gives 6 coded, 56 gives 6 plain, and 255 gives 55.
  const Case cases[] = {
      {1, 1, false},   {6, 6, false},   {28, 28, false}, {49, 49, false}, {50, 0, false},   {51, 1, false},
      {56, 6, false},  {99, 49, false}, {100, 0, false}, {101, 1, true},  {106, 6, true},   {128, 28, true},
      {199, 99, true}, {200, 0, false}, {201, 1, false}, {208, 8, false}, {255, 55, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(archive::NormalisedFieldType(c.stored), c.type);
    archive::FieldSpec spec;
    spec.type = static_cast<uint8_t>(c.stored);
    archive::FieldDescriptorInfo field = archive::FieldDescriptorInfo::Parse(archive::EncodeFieldDescriptor(1, spec));
    EXPECT_EQ(field.type, c.type);
    EXPECT_EQ(field.IsCoded(), c.coded);
  }
  EXPECT_EQ(archive::DecimalPlaces(0), 0);
  EXPECT_EQ(archive::DecimalPlaces(1), 0);
  EXPECT_EQ(archive::DecimalPlaces(3), 2);
}

TEST(DescriptorRecordTest, ShortRecordsReadAsNul) {
  // Short records read as if padded with NUL bytes: "012" gives file number 12, record length 0
  // and a name of 12 NULs.
  archive::FileDescriptor file(std::string("012"));
  EXPECT_EQ(file.FileNumber(), 12);
  EXPECT_EQ(file.RecordLength(), 0);
  EXPECT_EQ(file.Name(), std::string(12, '\0'));
  // 50 bytes give a 7-byte key and leave the 40-byte second description as NULs.
  archive::ComboEntry combo = archive::ComboEntry::Parse(std::string(50, 'x'));
  EXPECT_EQ(combo.key, "xxxxxxx");
  EXPECT_EQ(combo.second_description, std::string(40, '\0'));
  bool truncated = false;
  std::string record = archive::EncodeComboRecord(Combo(11, 1, "C"));
  // Dropping the record's last byte sets truncated and leaves only "A" of the two combo values.
  combo = archive::ComboEntry::Parse(record.substr(0, record.size() - 1), &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(combo.value_list, "A");
  // A one-byte field descriptor fills the module mask and leaves the length 0.
  archive::FieldDescriptorInfo field = archive::FieldDescriptorInfo::Parse("\x01");
  EXPECT_EQ(field.module_mask, 1);
  EXPECT_EQ(field.length, 0);
}

}  // namespace
