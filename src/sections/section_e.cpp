/*
 * Copies 39 IVADAT amounts into section E's table as whole amounts, in one fixed list with no
 * condition, and registers the fields it copied. Transfer and registration walk the same kRows
 * list, so a row added to or removed from kRows changes both together.
 */
#include "sections/section_e.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_e;

constexpr int16_t kTable = dest::kTable;

// In the order written. The third amount comes from IVADAT offset 6641, outside the run
// of the others.
constexpr CopyRow kRows[] = {
    Amount(ivadat::F133, dest::F9, kWholeAmount),  Amount(ivadat::F134, dest::F11, kWholeAmount),
    Amount(ivadat::F670, dest::F13, kWholeAmount), Amount(ivadat::F135, dest::F15, kWholeAmount),
    Amount(ivadat::F136, dest::F17, kWholeAmount), Amount(ivadat::F137, dest::F19, kWholeAmount),
    Amount(ivadat::F138, dest::F21, kWholeAmount), Amount(ivadat::F139, dest::F23, kWholeAmount),
    Amount(ivadat::F140, dest::F25, kWholeAmount), Amount(ivadat::F141, dest::F27, kWholeAmount),
    Amount(ivadat::F142, dest::F29, kWholeAmount), Amount(ivadat::F143, dest::F31, kWholeAmount),
    Amount(ivadat::F144, dest::F33, kWholeAmount), Amount(ivadat::F145, dest::F37, kWholeAmount),
    Amount(ivadat::F146, dest::F39, kWholeAmount), Amount(ivadat::F147, dest::F43, kWholeAmount),
    Amount(ivadat::F148, dest::F50, kWholeAmount), Amount(ivadat::F149, dest::F55, kWholeAmount),
    Amount(ivadat::F150, dest::F56, kWholeAmount), Amount(ivadat::F151, dest::F57, kWholeAmount),
    Amount(ivadat::F152, dest::F59, kWholeAmount), Amount(ivadat::F153, dest::F60, kWholeAmount),
    Amount(ivadat::F154, dest::F61, kWholeAmount), Amount(ivadat::F155, dest::F64, kWholeAmount),
    Amount(ivadat::F156, dest::F65, kWholeAmount), Amount(ivadat::F157, dest::F67, kWholeAmount),
    Amount(ivadat::F158, dest::F68, kWholeAmount), Amount(ivadat::F159, dest::F69, kWholeAmount),
    Amount(ivadat::F160, dest::F70, kWholeAmount), Amount(ivadat::F161, dest::F71, kWholeAmount),
    Amount(ivadat::F162, dest::F72, kWholeAmount), Amount(ivadat::F163, dest::F73, kWholeAmount),
    Amount(ivadat::F164, dest::F74, kWholeAmount), Amount(ivadat::F165, dest::F75, kWholeAmount),
    Amount(ivadat::F166, dest::F76, kWholeAmount), Amount(ivadat::F167, dest::F77, kWholeAmount),
    Amount(ivadat::F168, dest::F79, kWholeAmount), Amount(ivadat::F169, dest::F80, kWholeAmount),
    Amount(ivadat::F170, dest::F81, kWholeAmount),
};

}  // namespace

// isNew feeds only SetBufStateFromNew. The context is built without an accumulate argument, unlike
// sections A and H, so amounts in this section are copied without accumulating.
void TransferSectionE(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  // Rows are written in kRows order, which follows the destination fields, not the IVADAT offsets.
  ApplyRows(kRows, MakeCopyContext(state, kTable));
}

// Takes no isNew, since the registered fields come from kRows alone through RegisterCopiedFields.
void RegisterSectionE(SectionState& state) { RegisterCopiedFields(kRows, MakeCopyContext(state, kTable)); }

}  // namespace sections
