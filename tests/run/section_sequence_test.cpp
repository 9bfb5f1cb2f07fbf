/*
 * Checks the rules of the section run as free functions driven by case tables, so no archive or
 * fixture state is involved. The rules are: whether a declaration may change, which import status
 * and reopening a kind letter gives, how failed steps are listed, and which sections each list
 * holds and in what order.
 */
#include "run/section_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An open declaration may always change. A closed one may change only for T or M in either case,
// so blank, empty, X and P all keep it fixed.
TEST(SectionSequenceRulesTest, ClosedDeclarationsChangeOnlyForTAndM) {
  struct Case {
    bool closed;
    const char* letter;
    bool may_change;
  };
  for (const Case& c : {Case{false, " ", true}, Case{false, "X", true}, Case{true, " ", false}, Case{true, "", false},
                        Case{true, "X", false}, Case{true, "T", true}, Case{true, "t", true}, Case{true, "M", true},
                        Case{true, "m", true}, Case{true, "P", false}}) {
    // The closed flag and the quoted letter are streamed so a failing case can be identified; the
    // quotes tell a blank letter from an empty one.
    EXPECT_EQ(run::DeclarationMayChange(c.closed, c.letter), c.may_change) << c.closed << " \"" << c.letter << "\"";
  }
}

TEST(SectionSequenceRulesTest, ImportStatusAndReopening) {
  struct Case {
    const char* letter;
    bool closed;
    const char* status;
    bool reopen;
  };
  // X in either case gives P without reopening, open or closed. T in either case gives P and
  // reopens even when open. M depends on the closed flag: open gives X, closed gives P and
  // reopens. Blank, empty and unknown letters such as Q give X.
  for (const Case& c : {Case{"X", false, "P", false}, Case{"x", true, "P", false}, Case{"T", false, "P", true},
                        Case{"t", true, "P", true}, Case{"M", false, "X", false}, Case{"M", true, "P", true},
                        Case{" ", false, "X", false}, Case{"", false, "X", false}, Case{"Q", true, "X", false}}) {
    const run::ImportStatus status = run::ImportStatusFor(c.letter, c.closed);
    EXPECT_EQ(status.value, c.status) << "\"" << c.letter << "\" closed " << c.closed;
    EXPECT_EQ(status.reopen, c.reopen) << "\"" << c.letter << "\" closed " << c.closed;
  }
}

TEST(SectionSequenceRulesTest, UntransferredListNamesProspectsOnce) {
  struct Step {
    const char* name;
    const char* short_name;
  };
  // An empty short name means the full name is always appended, which is why two Prosp:A steps
  // both appear in full.
  const Step kC{"C ", ""}, kA{"A ", ""};
  const Step kProspectB{"Prosp:B ", "B "}, kProspectC{"Prosp:C ", "C "}, kProspectD{"Prosp:D ", "D "};
  const Step kPurchases{"Prosp:Acq ", "Acq "}, kProspectALong{"Prosp:A ", ""};
  struct Case {
    std::vector<Step> failed;
    const char* list;
  };
  // Traced for {Prosp:C, Prosp:D}: no "Prosp" is in the list yet, so "Prosp:C " goes in whole;
  // then "Prosp" is found and only "D " is added. A non-prospect entry such as "C " does not
  // count, so Prosp:B still appears in full after it.
  const Case cases[] = {
      {{kC, kProspectB}, "C Prosp:B "},
      {{kProspectC, kProspectD}, "Prosp:C D "},
      {{kA, kC}, "A C "},
      {{kProspectALong, kProspectB, kPurchases}, "Prosp:A B Acq "},
      {{kProspectALong, kProspectALong}, "Prosp:A Prosp:A "},
      {{kPurchases}, "Prosp:Acq "},
  };
  for (const Case& c : cases) {
    std::string list;
    // Each case starts from an empty list and appends in step order, so the same steps in another
    // order can give another list.
    for (const Step& step : c.failed) run::AppendUntransferred(list, step.name, step.short_name);
    EXPECT_EQ(list, c.list);
  }
  // "Prosp" is looked for without regard to case.
  std::string list = "x prosp:z ";
  // The lower-case "prosp:z " already in the list is enough to make the first real prospect step
  // use its short name.
  run::AppendUntransferred(list, "Prosp:D ", "D ");
  EXPECT_EQ(list, "x prosp:z D ");
}

TEST(SectionSequenceRulesTest, SectionListsInOrder) {
  // Each list comes back as space-terminated names in run order. The prospect steps come last
  // wherever they appear, and the regime 2 and kind 2 lists leave out Prosp:A and Prosp:C.
  EXPECT_EQ(run::SectionListText(run::SectionList::kRegime1Main),
            "A C E F J H M K L O T Prosp:A Prosp:B Prosp:C Prosp:D Prosp:Acq ");
  EXPECT_EQ(run::SectionListText(run::SectionList::kRegime2Main), "A E F J H M K L O T Prosp:B Prosp:D Prosp:Acq ");
  EXPECT_EQ(run::SectionListText(run::SectionList::kRegime3Main), "A C H M K L O T ");
  EXPECT_EQ(run::SectionListText(run::SectionList::kIntercalareKind1),
            "A E F J L Prosp:A Prosp:B Prosp:C Prosp:D Prosp:Acq ");
  EXPECT_EQ(run::SectionListText(run::SectionList::kIntercalareKind2), "A E F J L Prosp:B Prosp:D Prosp:Acq ");
}

}  // namespace
