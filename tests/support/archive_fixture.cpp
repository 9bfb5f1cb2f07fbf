/*
 * Implements the archive test fixture: a message recorder, the test context, and the small
 * in-memory dictionary with its record sets. The recorder installs a message raiser that appends
 * every raised message to one static list, so only one recorder may be alive at a time. SetUp
 * prepares the root and context, builds the dictionary, opens the record sets, then sets buffer,
 * module and form context to their start values. ResetArchiveState closes and forgets all of it.
 */
#include "support/archive_fixture.h"

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/notify.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "archive/store_hooks.h"
#include "support/spec_builders.h"

namespace testsupport {
namespace {

// A function-local static shared by every recorder, emptied on construction, destruction and
// Clear.
std::vector<MessageRecorder::Message>& Recorded() {
  static std::vector<MessageRecorder::Message> messages;
  return messages;
}

// Installed as the archive message raiser; the third argument is ignored and 0 is returned for
// every message. Trailing empty texts are dropped, so {"a", "", ""} is kept as {"a"}, while an
// empty text between others stays.
int Record(int32_t number, const archive::MessageTexts& texts, int32_t) {
  MessageRecorder::Message message;
  message.number = number;
  message.texts.assign(texts.begin(), texts.end());
  while (!message.texts.empty() && message.texts.back().empty()) message.texts.pop_back();
  Recorded().push_back(message);
  return 0;
}

}  // namespace

MessageRecorder::MessageRecorder() {
  Recorded().clear();
  // Cleared before installing, so messages from earlier tests never show up.
  archive::SetMessageRaiser(&Record);
}

MessageRecorder::~MessageRecorder() {
  // Uninstalls the raiser before clearing, so nothing is appended once the recorder is gone.
  archive::SetMessageRaiser(nullptr);
  Recorded().clear();
}

const std::vector<MessageRecorder::Message>& MessageRecorder::messages() const { return Recorded(); }

int MessageRecorder::Count(int32_t number) const {
  int count = 0;
  for (const Message& message : Recorded())
    if (message.number == number) ++count;
  return count;
}

// Returns the texts of the earliest match in raise order; a number never raised yields an empty
// list.
std::vector<std::string> MessageRecorder::TextsOf(int32_t number) const {
  for (const Message& message : Recorded())
    if (message.number == number) return message.texts;
  return {};
}

void MessageRecorder::Clear() { Recorded().clear(); }

void SetTestContext() {
  archive::ArchiveContext& context = archive::Context();
  // Resets every field to its default first, so values from an earlier test do not carry over;
  // only the listed fields differ from default.
  context = archive::ArchiveContext{};
  context.archive_drive = "D:";
  context.program_drive = "D:";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  context.company_code = "001";
  context.user_number = 1;
  context.skip_disk_space_check = true;
}

const std::vector<int16_t>& SmallArchiveTables() {
  static const std::vector<int16_t> tables = {1, 11, 20, 21, 88, 802};
  return tables;
}

void BuildSmallArchive() {
  archive::DictionaryBuilder builder;
  // As in the header's table: File(number, name, record length, key count), Table(number, file,
  // parent, length, flags), Field(type, length, offset, decimals).
  builder.AddFile(File(1, "IVA001.BTR", 40, 1))
      .AddKey(1, 1, {Segment(1, 4, false)})
      .AddTable(Table(1, 1, 0, 40, 0))
      .AddFields(1, {Field(1, 4, 0), Field(1, 16, 4), Field(6, 2, 20)});

  builder.AddFile(File(41, "IVA011.BTR", 80, 2))
      .AddKey(41, 1, {Segment(1, 4, true), Segment(5, 7, false)})
      .AddKey(41, 2, {Segment(12, 6, false, 0x1 | 0x2)})
      .AddTable(Table(11, 41, 1, 80, 2))
      .AddFields(11, {Field(1, 4, 0),     Field(1, 7, 4),    Field(1, 6, 11),     Field(6, 2, 17),  Field(7, 4, 19, 3),
                      Field(8, 8, 23, 3), Field(9, 4, 31),   Field(28, 8, 35, 3), Field(11, 8, 43), Field(12, 4, 51),
                      Field(106, 2, 55),  Field(101, 2, 57), Field(49, 1, 59),    Field(1, 0, 60),  Field(2, 5, 60),
                      Field(7, 4, 65, 1), Field(1, 2, 69),   Field(1, 2, 71),     Field(1, 2, 73),  Field(1, 2, 75)});

  builder.AddFile(File(42, "IVA020.BTR", 30, 1))
      .AddKey(42, 1, {Segment(1, 4, true), Segment(5, 7, true), Segment(12, 5, false)})
      .AddTable(Table(20, 42, 1, 30, 6))
      .AddFields(20, {Field(1, 4, 0), Field(1, 7, 4), Field(1, 5, 11), Field(1, 10, 16)});

  builder.AddFile(File(43, "IVA088.BTR", 20, 1))
      .AddKey(43, 1, {Segment(1, 4, true), Segment(5, 7, false)})
      .AddTable(Table(88, 43, 1, 20, 2))
      .AddFields(88, {Field(1, 4, 0), Field(1, 7, 4), Field(1, 9, 11)});

  builder.AddFile(File(45, "IVA021.BTR", 30, 1))
      .AddKey(45, 1, {Segment(1, 4, true), Segment(5, 5, false)})
      .AddTable(Table(21, 45, 1, 30, 12))
      .AddFields(21, {Field(1, 4, 0), Field(1, 5, 4), Field(1, 10, 9)});

  builder.AddFile(File(44, "EXP802.BTR", 20, 1))
      .AddKey(44, 1, {Segment(1, 4, false, 0x20)})
      .AddTable(Table(802, 44, 0, 20, 0))
      .AddFields(802, {Field(1, 4, 0), Field(1, 16, 4)});

  // The value lists of table 11 come next. Integer values are encoded with MKI and text values are
  // plain strings. Field 18 declares it has no value list, while field 19 has a list left empty.
  archive::ComboSpec integers;
  integers.table = 11;
  integers.progressive = 11;
  integers.code = "CODINT";
  integers.description = "Codice numerico";
  integers.second_description = "Quadro A";
  integers.field_type = 6;
  integers.values = {archive::MKI(1), archive::MKI(2), archive::MKI(3)};
  builder.AddCombo(integers);

  archive::ComboSpec texts;
  texts.table = 11;
  texts.progressive = 12;
  texts.code = "CODTXT";
  texts.description = "Codice";
  texts.second_description = "Quadro A";
  texts.field_type = 1;
  texts.values = {"AA", "BB"};
  builder.AddCombo(texts);

  archive::ComboSpec no_list;
  no_list.table = 11;
  no_list.progressive = 18;
  no_list.has_value_list = false;
  builder.AddCombo(no_list);

  archive::ComboSpec empty_list;
  empty_list.table = 11;
  empty_list.progressive = 19;
  builder.AddCombo(empty_list);
}

// The steps run in this order: root, context, dictionary, record sets, then current buffer 1,
// module 0 and a cleared form context. messages_ already records before SetUp, so clearing it last
// drops anything raised while setting up.
void ArchiveTest::SetUp() {
  root_.Drive('D');  // the archive drive exists; its folders are created on demand
  SetTestContext();
  BuildSmallArchive();
  archive::OpenRecordSets(SmallArchiveTables());
  archive::SetCurrentBuffer(1);
  archive::SetCurrentModule(0);
  archive::FormContext().BufState(0);
  archive::FormContext().ClearColTabDb();
  messages_.Clear();
}

// Only the files are closed here; the rest lives in the test's own archive state.
void ArchiveTest::TearDown() { archive::CloseAllFiles(); }

// Files are closed before the record sets are released and the dictionary is forgotten.
void ResetArchiveState() {
  archive::CloseAllFiles();
  archive::CloseRecordSets();
  archive::ResetDictionary();
  archive::SetFillKeyFieldsHook(nullptr);
  archive::SetMergeForcedFieldsHook(nullptr);
  archive::FormContext().BufState(0);
  archive::FormContext().ClearColTabDb();
  archive::SetCurrentModule(0);
  archive::SetCurrentBuffer(1);
  archive::Context() = archive::ArchiveContext{};
}

}  // namespace testsupport
