/*
 * Implements the shared section helpers as thin wrappers. The export check forwards to rowcopy
 * with the section's success flag and the IVADAT record set. The IVADAT readers all go through
 * IvadatText, which gives "" when that record set is not open.
 */
#include "sections/conventions.h"


#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_set.h"
#include "archive/record_sets.h"

namespace sections {

ExportValue CheckExportField(SectionFlags& flags, const archive::RecordSets& records, const ExportValue& value,
                             const archive::ClsRs& exportRecordSet, int16_t exportField) {
  return rowcopy::CheckExportField(flags.success, value, exportRecordSet, exportField, records.Ivadat());
}

// The comparison is exact: "1" passes, while " 1" or "01" does not.
bool OptionCondition(std::string_view option5, bool status) { return option5 == "1" && !status; }

bool AccumulateOn(std::string_view accumulate) { return archive::LeadingNumber(accumulate) == 1; }

// A new record gives BufState 1 and an existing one 2, in the process-wide form context.
void SetBufStateFromNew(bool isNew) { archive::FormContext().BufState(isNew ? 1 : 2); }

std::string IvadatText(const archive::RecordSets& records, int16_t offset, int16_t length) {
  const archive::ClsRs* ivadat = records.Ivadat();
  return ivadat == nullptr ? std::string() : ivadat->CampoString(offset, length, false);
}

double IvadatNumber(const archive::RecordSets& records, int16_t offset, int16_t length) {
  return ReadNumber(IvadatText(records, offset, length));
}

bool IvadatFlag(const archive::RecordSets& records, int16_t offset) {
  return NormaliseFlag(IvadatText(records, offset, 1)) == "X";
}

}  // namespace sections
