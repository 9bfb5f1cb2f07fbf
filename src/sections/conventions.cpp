#include "sections/conventions.h"


#include "archive/encodings.h"
#include "archive/form_context.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"

namespace sections {
namespace {

const archive::ClsRs* Ivadat() { return SectionRecordSet(kIvadatTable); }

}  // namespace

bool OptionCondition(std::string_view option5, bool status) { return option5 == "1" && !status; }

bool AccumulateOn(std::string_view accumulate) { return archive::LeadingNumber(accumulate) == 1; }

void SetBufStateFromNew(bool isNew) { archive::FormContext().BufState(isNew ? 1 : 2); }

std::string IvadatText(int16_t offset, int16_t length) {
  const archive::ClsRs* ivadat = Ivadat();
  return ivadat == nullptr ? std::string() : ivadat->CampoString(offset, length, false);
}

double IvadatNumber(int16_t offset, int16_t length) { return ReadNumber(IvadatText(offset, length)); }

bool IvadatFlag(int16_t offset) { return NormaliseFlag(IvadatText(offset, 1)) == "X"; }

}  // namespace sections
