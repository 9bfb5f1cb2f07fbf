/*
 * Copies section F's table from the IVADAT record through one fixed list of whole amounts, list
 * integers and flags, applied in order with no condition, and registers the fields that list
 * copies. Transfer and registration both walk kRows, so the registered fields follow any change to
 * that list. Most rows pair IVADAT fields in rising order with destination fields in rising order.
 * The exceptions noted above kRows are deliberate pairings in the table itself, so rows must not
 * be reordered or renumbered to make the sequence look regular. Each row carries its own source
 * and destination, so its place in the list sets only the order of writing.
 */
#include "sections/section_f.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

namespace ivadat = schema::ivadat;
namespace dest = schema::section_f;

constexpr int16_t kTable = dest::kTable;

// In the order written. Out of the export's order: fields 15, 85 and 114 come from
// IVADAT offsets 6653, 6666 and 6667; offset 2064 goes to field 52 and 2076 to field 51;
// the flags of fields 141 and 142 take offsets 2540 and 2539, crosswise.
constexpr CopyRow kRows[] = {
    Amount(ivadat::F171, dest::F9, kWholeAmount),
    Amount(ivadat::F172, dest::F11, kWholeAmount),
    Amount(ivadat::F173, dest::F13, kWholeAmount),
    Amount(ivadat::F671, dest::F15, kWholeAmount),
    Amount(ivadat::F174, dest::F17, kWholeAmount),
    Amount(ivadat::F175, dest::F19, kWholeAmount),
    Amount(ivadat::F176, dest::F21, kWholeAmount),
    Amount(ivadat::F177, dest::F23, kWholeAmount),
    Amount(ivadat::F178, dest::F25, kWholeAmount),
    Amount(ivadat::F179, dest::F27, kWholeAmount),
    Amount(ivadat::F180, dest::F29, kWholeAmount),
    Amount(ivadat::F181, dest::F31, kWholeAmount),
    Amount(ivadat::F182, dest::F33, kWholeAmount),
    Amount(ivadat::F183, dest::F35, kWholeAmount),
    Amount(ivadat::F184, dest::F37, kWholeAmount),
    Amount(ivadat::F185, dest::F38, kWholeAmount),
    Amount(ivadat::F186, dest::F41, kWholeAmount),
    Amount(ivadat::F187, dest::F42, kWholeAmount),
    Amount(ivadat::F188, dest::F44, kWholeAmount),
    Amount(ivadat::F189, dest::F48, kWholeAmount),
    Amount(ivadat::F190, dest::F49, kWholeAmount),
    Amount(ivadat::F191, dest::F50, kWholeAmount),
    Amount(ivadat::F192, dest::F52, kWholeAmount),
    Amount(ivadat::F193, dest::F51, kWholeAmount),
    Amount(ivadat::F194, dest::F54, kWholeAmount),
    Amount(ivadat::F195, dest::F58, kWholeAmount),
    Amount(ivadat::F196, dest::F64, kWholeAmount),
    Amount(ivadat::F197, dest::F65, kWholeAmount),
    Amount(ivadat::F198, dest::F67, kWholeAmount),
    Amount(ivadat::F199, dest::F68, kWholeAmount),
    Amount(ivadat::F200, dest::F69, kWholeAmount),
    Amount(ivadat::F201, dest::F70, kWholeAmount),
    ListInteger(ivadat::F202, dest::F75),
    ListInteger(ivadat::F203, dest::F77),
    ListInteger(ivadat::F204, dest::F79),
    ListInteger(ivadat::F205, dest::F81),
    ListInteger(ivadat::F673, dest::F85),
    Amount(ivadat::F206, dest::F87, kWholeAmount),
    Amount(ivadat::F207, dest::F88, kWholeAmount),
    Flag(ivadat::F208, dest::F89),
    Flag(ivadat::F209, dest::F90),
    Amount(ivadat::F210, dest::F92, kWholeAmount),
    Amount(ivadat::F211, dest::F93, kWholeAmount),
    Amount(ivadat::F212, dest::F94, kWholeAmount),
    Amount(ivadat::F213, dest::F95, kWholeAmount),
    Amount(ivadat::F214, dest::F96, kWholeAmount),
    Amount(ivadat::F215, dest::F97, kWholeAmount),
    Amount(ivadat::F216, dest::F98, kWholeAmount),
    Amount(ivadat::F217, dest::F99, kWholeAmount),
    Amount(ivadat::F218, dest::F100, kWholeAmount),
    Amount(ivadat::F219, dest::F104, kWholeAmount),
    Amount(ivadat::F220, dest::F105, kWholeAmount),
    ListInteger(ivadat::F221, dest::F107),
    Amount(ivadat::F222, dest::F108, kWholeAmount),
    Amount(ivadat::F223, dest::F109, kWholeAmount),
    Amount(ivadat::F224, dest::F110, kWholeAmount),
    Amount(ivadat::F225, dest::F112, kWholeAmount),
    Amount(ivadat::F674, dest::F114, kWholeAmount),
    Amount(ivadat::F226, dest::F116, kWholeAmount),
    Amount(ivadat::F227, dest::F118, kWholeAmount),
    Amount(ivadat::F228, dest::F120, kWholeAmount),
    Amount(ivadat::F229, dest::F122, kWholeAmount),
    Amount(ivadat::F230, dest::F124, kWholeAmount),
    Amount(ivadat::F231, dest::F126, kWholeAmount),
    Amount(ivadat::F232, dest::F128, kWholeAmount),
    Amount(ivadat::F233, dest::F130, kWholeAmount),
    Amount(ivadat::F234, dest::F132, kWholeAmount),
    Amount(ivadat::F235, dest::F134, kWholeAmount),
    Amount(ivadat::F236, dest::F138, kWholeAmount),
    Amount(ivadat::F237, dest::F139, kWholeAmount),
    Flag(ivadat::F239, dest::F141),
    Flag(ivadat::F238, dest::F142),
    Amount(ivadat::F240, dest::F144, kWholeAmount),
    Amount(ivadat::F241, dest::F145, kWholeAmount),
};

}  // namespace

// isNew affects only SetBufStateFromNew. The context has no accumulate switch, so each call copies
// the export's amounts instead of adding them to stored ones.
void TransferSectionF(SectionState& state, bool isNew) {
  SetBufStateFromNew(isNew);
  // One pass over kRows. Field 52 is written before field 51 because that is the order of their
  // rows, and each takes the offset its row names.
  ApplyRows(kRows, MakeCopyContext(state, kTable));
}

// Derives the registered fields from kRows with the same default context as the transfer. It needs
// no isNew because nothing in the list depends on it.
void RegisterSectionF(SectionState& state) { RegisterCopiedFields(kRows, MakeCopyContext(state, kTable)); }

}  // namespace sections
