/*
 * Checks how RunSummary counts rows per file and kind and, with RunFacts, turns the counts into
 * numbered summary lines. It also checks how a run's end maps to an exit status. CountRecordsRead
 * names the file that the following CountRow calls are counted under. Whether a row counts as
 * transferred depends on its kind. Shown flattens each line to text so the output can be compared
 * as strings.
 */
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/main.h"
#include "run/outcome_log.h"

namespace run {
namespace {

// A line as "number|text1|text2|..." up to its last non-empty text.
std::string Shown(const SummaryLine& line) {
  std::string text = std::to_string(line.number);
  size_t used = line.texts.size();
  while (used > 0 && line.texts[used - 1].empty()) --used;
  for (size_t i = 0; i < used; ++i) text += "|" + line.texts[i];
  return text;
}

std::vector<std::string> ShownLines(const RunSummary& summary, const RunFacts& facts) {
  std::vector<std::string> shown;
  for (const SummaryLine& line : summary.Lines(facts)) shown.push_back(Shown(line));
  return shown;
}

TEST(RunSummaryTest, RowsAreCountedByFileAndKind) {
  RunSummary summary;
  summary.CountRecordsRead("ANAGRA", 4);
  // Four records are read but three rows are counted. Kinds 1 and 1 carry the mark, making 2
  // transferred. Not transferred counts the remaining row, 1, not reads minus transferred.
  for (int16_t kind : {1, 1, 4}) summary.CountRow(kind, "A");
  summary.CountRecordsRead("IVADAT", 3);
  for (int16_t kind : {2, 5, 5}) summary.CountRow(kind, "Q");
  summary.CountRecordsRead("IVA_VP", 1);
  summary.CountRow(101, "P");
  summary.CountDeclarationCreated();

  EXPECT_EQ(summary.Tally("ANAGRA").transferred, 2);
  EXPECT_EQ(summary.Tally("IVADAT").transferred, 1);  // the section list row carries the mark
  EXPECT_EQ(summary.Tally("IVADAT").NotTransferred(), 2);
  EXPECT_TRUE(summary.AnyRowNotTransferred());

  RunFacts facts;
  facts.company_code = "001";
  facts.company_word = "1";
  facts.logs = {"/r/drives/d/LOG/IMPOR001.TXT", "/r/drives/d/LOG/IMPANT001.TXT"};
  facts.elapsed_ms = 75'500;
  // A 95230 line gives file, records read, transferred and not transferred. Each kind not
  // transferred adds a 95231 line with its count, text and kind. Then follow the declarations
  // created, the company code, one line per log and the elapsed time; 75,500 ms shows as 1:15.
  const std::vector<std::string> expected = {
      // ANAGRA read 4: one record without a row (an empty declaration code).
      "95230|ANAGRA|4|2|1",
      "95231|ANAGRA|1|Dichiarazione chiusa|4",
      "95230|IVADAT|3|1|2",
      "95231|IVADAT|2|Codice fiscale inesistente in archivio IVA|5",
      "95230|IVA_VP|1|1|0",
      "95233|1",
      "95234|001",
      "95236|/r/drives/d/LOG/IMPOR001.TXT",
      "95236|/r/drives/d/LOG/IMPANT001.TXT",
      "95238|1:15",
  };
  EXPECT_EQ(ShownLines(summary, facts), expected);
}

TEST(RunSummaryTest, EveryRowTransferredAndTheEndsOfARun) {
  RunSummary summary;
  summary.CountRecordsRead("IVA_VB", 2);
  summary.CountRow(1, "V");
  summary.CountRow(1, "V");
  EXPECT_FALSE(summary.AnyRowNotTransferred());

  RunFacts facts;
  facts.company_code = "001";
  facts.company_word = "abc";
  facts.printed = {"/r/drives/c/TEMP/IMPOR001.pdf"};
  facts.elapsed_ms = 3'725'000;
  facts.interrupted = true;
  facts.records_done = 2;
  facts.records_total = 9;
  // A company word that is not plain puts both code and word on the 95235 line. 3,725,000 ms reads
  // 1:02:05, and an interrupted run ends with the records done and the total.
  const std::vector<std::string> expected = {
      "95230|IVA_VB|2|2|0", "95233|0", "95235|001|abc", "95237|/r/drives/c/TEMP/IMPOR001.pdf",
      "95238|1:02:05",      "95239|2|9",
  };
  EXPECT_EQ(ShownLines(summary, facts), expected);
}

TEST(RunSummaryTest, RowsOfTheExportAsAWholeAreNotTransferred) {
  // The rows written before any record is read have a blank source letter.
  RunSummary summary;
  summary.CountRow(9, " ");
  summary.CountRow(109, "");
  EXPECT_TRUE(summary.AnyRowNotTransferred());
  RunFacts facts;
  facts.company_code = "001";
  facts.company_word = "1";
  const std::vector<SummaryLine> lines = summary.Lines(facts);
  ASSERT_GE(lines.size(), 2u);
  // Each such row gets its own 95232 line with the text and kind but no file.
  EXPECT_EQ(Shown(lines[0]), "95232|1|E' necessario eseguire la conversione|9");
  EXPECT_EQ(Shown(lines[1]), "95232|1|E' necessario eseguire la conversione|109");
}

TEST(RunSummaryTest, CompanyWordAndElapsedTime) {
  const std::pair<const char*, bool> words[] = {{"1", true},    {"007", true},  {"999", true}, {"0", false},
                                                {"1000", false}, {"abc", false}, {"7x", false}, {"", false},
                                                {"-5", false},   {" 7", false},  {"99999999999", false}};
  // A word is plain only when it is all digits with a value from 1 to 999; a sign, a blank or
  // trailing text spoil it.
  for (const auto& [word, plain] : words) EXPECT_EQ(CompanyWordIsPlain(word), plain) << word;

  // Milliseconds are cut to whole seconds, and an hour or more adds an hours field.
  const std::pair<uint32_t, const char*> times[] = {
      {0, "0:00"}, {999, "0:00"}, {61'000, "1:01"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(ElapsedText(ms), text) << ms;
}

TEST(RunSummaryTest, ExitStatusOfARun) {
  RunSummary clean;
  clean.CountRow(1, "A");
  RunSummary refused;
  refused.CountRow(1, "A");
  refused.CountRow(7, "Q");
  struct Case {
    RunEnd end;
    bool interrupted;
    const RunSummary* summary;
    platform::ExitStatus status;
  };
  // Interruption outranks kDone and kNobodySignedIn, but kFatal still gives kFatalMessage. Both
  // start-time ends give kStartCheckFailed, and only an uninterrupted kDone looks at the rows.
  const Case cases[] = {
      {RunEnd::kDone, false, &clean, platform::ExitStatus::kRunDone},
      {RunEnd::kDone, false, &refused, platform::ExitStatus::kSomeNotTransferred},
      {RunEnd::kDone, true, &refused, platform::ExitStatus::kInterrupted},
      {RunEnd::kDone, true, &clean, platform::ExitStatus::kInterrupted},
      {RunEnd::kEndedAtStart, false, &clean, platform::ExitStatus::kStartCheckFailed},
      {RunEnd::kNobodySignedIn, true, &clean, platform::ExitStatus::kInterrupted},
      {RunEnd::kExportRefused, false, &refused, platform::ExitStatus::kStartCheckFailed},
      {RunEnd::kFatal, true, &refused, platform::ExitStatus::kFatalMessage},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunExitStatus(c.end, c.interrupted, *c.summary), c.status)
        << static_cast<int>(c.end) << " " << c.interrupted;
  // Pins two numeric status values, so renumbering the enum fails here.
  EXPECT_EQ(static_cast<int>(platform::ExitStatus::kSomeNotTransferred), 4);
  EXPECT_EQ(static_cast<int>(platform::ExitStatus::kInterrupted), 130);
}

TEST(RunSummaryTest, KindTextsAndTheTransferredMark) {
  // Kinds 101 and 107 read like 1 and 7, and 300 has no text.
  const std::pair<int16_t, const char*> texts[] = {{1, ""},
                                                   {2, ""},
                                                   {101, ""},
                                                   {7, "Altro utente attivo"},
                                                   {107, "Altro utente attivo"},
                                                   {13, "Tipo dichiarazione incongruente"},
                                                   {6, "Intercalare ha un regime diverso da quello da trasferire"},
                                                   {300, ""}};
  for (const auto& [kind, text] : texts) EXPECT_EQ(RowKindText(kind), text) << kind;
  // Of the kinds tried, only 1, 2 and 101 carry the transferred mark.
  for (int16_t kind : {1, 2, 101}) EXPECT_TRUE(RowCarriesTransferredMark(kind)) << kind;
  for (int16_t kind : {3, 4, 5, 7, 8, 9, 13, 14, 104, 113}) EXPECT_FALSE(RowCarriesTransferredMark(kind)) << kind;
}

}  // namespace
}  // namespace run
