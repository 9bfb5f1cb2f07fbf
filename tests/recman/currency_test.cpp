// Currency: where a position block stands after each kind of read, insert, update
// and delete. Each script runs on a fresh file holding, inserted in this order,
// Anna 5, Bruno 7, Carla 7, Dario 9 (key 0 the name, key 1 the value).

#include <map>

#include "people_file.h"

namespace recman_test {
namespace {

using namespace recman;

// Selects the Block call a Step makes in Runs: kGet uses op, key and arg; kInsert and kUpdate
// parse arg through PersonOf; kDelete ignores both key and arg; kDirect looks arg up in positions_
// and reads that position on the given key.
enum Action { kGet, kInsert, kUpdate, kDelete, kDirect };

// One call of a script and the answer it must give. The status is checked at every step, and the
// returned name only when expect is set.
struct Step {
  Action action;
  uint16_t op;  // for kGet
  // Key number passed to the call; Delete takes none, so a kDelete step's key has no effect.
  int8_t key;
  std::string arg;  // key value for gets, "name value" for writes, name for kDirect
  // Expected status. It is checked with ASSERT, so the first mismatch ends the script, because
  // every later step depends on the currency left by the earlier ones.
  int16_t status;
  const char* expect;  // trimmed name of the record returned; nullptr: not checked
};

// The name serves both in failure messages and, through CaseName, as the test's name suffix.
struct Script {
  const char* name;
  std::vector<Step> steps;
};

// expect defaults to nullptr, so failing reads and get-key reads, which return no record, skip the
// name check.
Step Get(uint16_t op, int8_t key, std::string value, int16_t status, const char* expect = nullptr) {
  return {kGet, op, key, std::move(value), status, expect};
}
// op is left 0 because Runs reads op only for kGet.
Step Write(Action action, int8_t key, std::string person, int16_t status = 0) {
  return {action, 0, key, std::move(person), status, nullptr};
}
// A direct read is always expected to succeed with status 0.
Step Direct(const char* name, int8_t key, const char* expect) { return {kDirect, 0, key, name, 0, expect}; }

// Cuts trailing spaces only, so a returned name such as "Anna " compares equal to "Anna".
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "Elsa 8" -> its record.
std::string PersonOf(const std::string& arg) {
  // Splits at the first space, so arg must hold one: "Elsa 8" gives space 4, name "Elsa" and value
  // 8.
  size_t space = arg.find(' ');
  return Person(arg.substr(0, space), std::stoi(arg.substr(space + 1)), 'u');
}

// On key 1 the duplicates of 7 come in insertion order, Bruno before Carla, which fixes the
// expected order Anna, Bruno, Carla, Dario. A missing value lands between neighbours: "Bz" sorts
// after "Bruno" and before "Carla", so Get Greater or Equal gives Carla and Get Less or Equal
// gives Bruno.
const Script kScripts[] = {
    {"equal then next and previous",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Get(op::kGetNext, 0, "", 0, "Carla"),
      Get(op::kGetNext, 0, "", 0, "Dario"), Get(op::kGetNext, 0, "", status::kEndOfFile),
      Get(op::kGetPrevious, 0, "", 0, "Carla")}},
    {"duplicates both ways",
     {Get(op::kGetEqual, 1, I32(7), 0, "Bruno"), Get(op::kGetNext, 1, "", 0, "Carla"),
      Get(op::kGetNext, 1, "", 0, "Dario"), Get(op::kGetPrevious, 1, "", 0, "Carla"),
      Get(op::kGetPrevious, 1, "", 0, "Bruno"), Get(op::kGetPrevious, 1, "", 0, "Anna"),
      Get(op::kGetPrevious, 1, "", status::kEndOfFile)}},
    {"first and last",
     {Get(op::kGetLast, 1, "", 0, "Dario"), Get(op::kGetPrevious, 1, "", 0, "Carla"),
      Get(op::kGetFirst, 1, "", 0, "Anna"), Get(op::kGetNext, 1, "", 0, "Bruno")}},
    {"greater, less and their equal forms on a missing value",
     {Get(op::kGetGreaterOrEqual, 0, Name("Bz"), 0, "Carla"), Get(op::kGetNext, 0, "", 0, "Dario"),
      Get(op::kGetLessOrEqual, 0, Name("Bz"), 0, "Bruno"), Get(op::kGetPrevious, 0, "", 0, "Anna"),
      Get(op::kGetLess, 0, Name("Bruno"), 0, "Anna"), Get(op::kGetGreater, 0, Name("Bruno"), 0, "Carla")}},
    {"direct sets the currency of the key given",
     {Direct("Carla", 1, "Carla"), Get(op::kGetNext, 1, "", 0, "Dario"), Direct("Carla", 0, "Carla"),
      Get(op::kGetPrevious, 0, "", 0, "Bruno")}},
    {"next on another key than the direct read",
     {Direct("Carla", 1, "Carla"), Get(op::kGetNext, 0, "", status::kDifferentKeyNumber)}},
    {"insert places the currency on the new record",
     {Get(op::kGetFirst, 0, "", 0, "Anna"), Write(kInsert, 1, "Elsa 8"), Get(op::kGetNext, 1, "", 0, "Dario"),
      Get(op::kGetPrevious, 1, "", 0, "Elsa"), Get(op::kGetPrevious, 1, "", 0, "Carla")}},
    {"insert among duplicates goes last",
     {Write(kInsert, 1, "Elsa 7"), Get(op::kGetPrevious, 1, "", 0, "Carla"), Get(op::kGetNext, 1, "", 0, "Elsa"),
      Get(op::kGetNext, 1, "", 0, "Dario")}},
    {"a failed insert leaves the currency",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Write(kInsert, 0, "Anna 1", status::kDuplicateKey),
      Get(op::kGetNext, 0, "", 0, "Carla")}},
    {"update moves the currency with the new value",
     {Get(op::kGetEqual, 1, I32(5), 0, "Anna"), Write(kUpdate, 1, "Anna 8"), Get(op::kGetNext, 1, "", 0, "Dario"),
      Get(op::kGetPrevious, 1, "", 0, "Anna"), Get(op::kGetPrevious, 1, "", 0, "Carla")}},
    {"update keeping the value keeps the place among duplicates",
     {Get(op::kGetEqual, 1, I32(7), 0, "Bruno"), Write(kUpdate, 1, "Bruno 7"), Get(op::kGetNext, 1, "", 0, "Carla")}},
    {"a failed update leaves the currency",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Write(kUpdate, 0, "Bruna 7", status::kModifiableKeyError),
      Get(op::kGetNext, 0, "", 0, "Carla")}},
    {"delete then next goes on from the deleted record",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Write(kDelete, 0, ""), Get(op::kGetNext, 0, "", 0, "Carla"),
      Get(op::kGetPrevious, 0, "", 0, "Anna")}},
    {"delete then previous",
     {Get(op::kGetEqual, 0, Name("Carla"), 0, "Carla"), Write(kDelete, 0, ""),
      Get(op::kGetPrevious, 0, "", 0, "Bruno")}},
    {"delete among duplicates",
     {Get(op::kGetEqual, 1, I32(7), 0, "Bruno"), Write(kDelete, 0, ""), Get(op::kGetNext, 1, "", 0, "Carla"),
      Get(op::kGetPrevious, 1, "", 0, "Anna")}},
    {"delete of the last then next",
     {Get(op::kGetLast, 0, "", 0, "Dario"), Write(kDelete, 0, ""), Get(op::kGetNext, 0, "", status::kEndOfFile),
      Get(op::kGetPrevious, 0, "", 0, "Carla")}},
    {"a step loses the place on the key",
     {Get(op::kGetEqual, 0, Name("Anna"), 0, "Anna"), Get(op::kStepNext, 0, "", 0, "Bruno"),
      Get(op::kGetNext, 0, "", status::kInvalidPositioning)}},
    {"steps go in position order",
     {Get(op::kStepFirst, 0, "", 0, "Anna"), Get(op::kStepNext, 0, "", 0, "Bruno"),
      Get(op::kStepLast, 0, "", 0, "Dario"), Get(op::kStepPrevious, 0, "", 0, "Carla")}},
    {"step from a keyed read",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Get(op::kStepNext, 0, "", 0, "Carla")}},
    {"step after a delete",
     {Get(op::kStepFirst, 0, "", 0, "Anna"), Write(kDelete, 0, ""), Get(op::kStepNext, 0, "", 0, "Bruno")}},
    {"get key moves without data",
     {Get(op::kGetEqual + op::kGetKeyBias, 0, Name("Bruno"), 0), Get(op::kGetNext, 0, "", 0, "Carla"),
      Get(op::kGetLast + op::kGetKeyBias, 1, "", 0), Get(op::kGetPrevious, 1, "", 0, "Carla")}},
    {"a missing equal leaves the currency",
     {Get(op::kGetEqual, 0, Name("Bruno"), 0, "Bruno"), Get(op::kGetEqual, 0, Name("Zeno"), status::kKeyNotFound),
      Get(op::kGetNext, 0, "", 0, "Carla")}},
    {"the end of the file leaves the currency",
     {Get(op::kGetGreater, 0, Name("Dario"), status::kEndOfFile),
      Get(op::kGetNext, 0, "", status::kInvalidPositioning)}},
};

// Runs one Script per test instance on the People file.
class CurrencyScript : public PeopleTest, public ::testing::WithParamInterface<Script> {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    // The records go in through the fixture's block_. Each position returned by Add is kept under
    // its name so that kDirect steps can read by position.
    for (auto [name, value] : {std::pair{"Anna", 5}, {"Bruno", 7}, {"Carla", 7}, {"Dario", 9}}) {
      positions_[name] = Add(name, value);
    }
    // The script runs on a block of its own, with no currency yet.
    ASSERT_EQ(0, b_.Open(path_));
  }
  // Name to position, filled only in SetUp; a kDirect arg must be one of the four names.
  std::map<std::string, uint32_t> positions_;
  // A block separate from block_, so the currency Add leaves there does not carry into the script.
  Block b_;
};

TEST_P(CurrencyScript, Runs) {
  const Script& script = GetParam();
  // Counts steps from 1 for the failure messages.
  int n = 0;
  for (const Step& s : script.steps) {
    ++n;
    // For kDelete only status is filled; data stays empty, which is why delete steps pass no
    // expect.
    Reply r;
    switch (s.action) {
      case kGet:
        r = b_.Get(s.op, s.key, s.arg);
        break;
      case kInsert:
        r = b_.Insert(PersonOf(s.arg), s.key);
        break;
      case kUpdate:
        r = b_.Update(PersonOf(s.arg), s.key);
        break;
      case kDelete:
        r.status = b_.Delete();
        break;
      case kDirect:
        r = b_.Direct(positions_[s.arg], s.key);
        break;
    }
    ASSERT_EQ(s.status, r.status) << script.name << ", step " << n;
    if (s.expect) {
      EXPECT_EQ(s.expect, Trim(NameOf(r.data))) << script.name << ", step " << n;
    }
    // Get-key operations are the base operation plus kGetKeyBias; values from the bias up to 99
    // are treated as such. Their data is expected to come back as 512 NUL bytes rather than the
    // record.
    if (s.action == kGet && s.op >= op::kGetKeyBias && s.op < 100) {
      EXPECT_EQ(std::string(512, '\0'), r.data) << "get key returns no data";
    }
  }
}

// CaseName turns each script's sentence into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Currency, CurrencyScript, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return CaseName(info.param.name); });

// block_ stands on Anna along key 0 and other on Carla, the last on key 1. Moving other back to
// Bruno does not move block_, whose next reads still give Bruno, then Carla.
TEST_F(PeopleTest, PositionBlocksKeepTheirOwnCurrency) {
  Add("Anna", 5);
  Add("Bruno", 7);
  Add("Carla", 7);
  Block other;
  ASSERT_EQ(0, other.Open(path_));
  ASSERT_EQ(0, block_.Get(op::kGetFirst, 0).status);
  ASSERT_EQ(0, other.Get(op::kGetLast, 1).status);
  EXPECT_EQ("Bruno", Trim(NameOf(block_.Get(op::kGetNext, 0).data)));
  EXPECT_EQ("Bruno", Trim(NameOf(other.Get(op::kGetPrevious, 1).data)));
  EXPECT_EQ("Carla", Trim(NameOf(block_.Get(op::kGetNext, 0).data)));
}

// Get Position returns the 4-byte position at offset 0 of its data, matching what Add returned.
// Direct on key 1 also fills the key buffer, whose first 4 bytes are Anna's value 5.
TEST_F(PeopleTest, GetPositionAndGetDirectAgree) {
  const uint32_t anna = Add("Anna", 5);
  const uint32_t bruno = Add("Bruno", 7);
  EXPECT_NE(0u, anna);
  EXPECT_NE(anna, bruno);
  ASSERT_EQ(0, block_.Get(op::kGetEqual, 0, Name("Bruno")).status);
  Reply p = block_.Position();
  ASSERT_EQ(0, p.status);
  EXPECT_EQ(bruno, ReadU32(p.data, 0));
  Reply d = block_.Direct(anna, 1);
  ASSERT_EQ(0, d.status);
  EXPECT_EQ(Person("Anna", 5), d.data);
  EXPECT_EQ(I32(5), d.key.substr(0, 4));
  // Positions stay with their records.
  ASSERT_EQ(0, block_.Update(Person("Anna", 6, 'x'), 1).status);
  EXPECT_EQ(anna, ReadU32(block_.Position().data, 0));
}

// A 12-byte buffer is shorter than the record, so the status is kDataBufferLength, yet the first
// 12 bytes are still returned.
TEST_F(PeopleTest, ShortBufferGivesTheRecordsFirstBytes) {
  Add("Anna", 5);
  Reply r = block_.Get(op::kGetFirst, 0, "", 12);
  EXPECT_EQ(status::kDataBufferLength, r.status);
  EXPECT_EQ(Person("Anna", 5).substr(0, 12), r.data);
}

TEST_F(PeopleTest, VariableLengthRecordsKeepTheirLength) {
  ScratchFolder folder;
  Block b;
  // The file has an 8-byte record length and one 4-byte key at position 1, so "0001" in the first
  // bytes is the key searched for below.
  ASSERT_EQ(0, b.Create(folder.File("VAR.BTR"), MakeSpec(8, {{{1, 4}}}, 1024 | 1)));
  ASSERT_EQ(0, b.Open(folder.File("VAR.BTR")));
  ASSERT_EQ(0, b.Insert("0001fixd and a variable part").status);
  ASSERT_EQ(0, b.Insert("0002fixd").status);
  // The bytes beyond the 8-byte length come back intact, so each record keeps its own length.
  EXPECT_EQ("0001fixd and a variable part", b.Get(op::kGetEqual, 0, "0001").data);
  EXPECT_EQ("0002fixd", b.Get(op::kGetEqual, 0, "0002").data);
  // A 4-byte record is shorter than the 8-byte length and is refused.
  EXPECT_EQ(status::kDataBufferLength, b.Insert("0003").status);
  b.Close();
}

}  // namespace
}  // namespace recman_test
