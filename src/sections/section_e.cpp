#include "sections/section_e.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 16;

// In the order written. The third amount comes from IVADAT offset 6641, outside the run
// of the others.
constexpr CopyRow kRows[] = {
    Amount(1356, 12, 133, 26, 9, kWholeAmount),
    Amount(1368, 12, 134, 42, 11, kWholeAmount),
    Amount(6641, 12, 670, 58, 13, kWholeAmount),
    Amount(1380, 12, 135, 74, 15, kWholeAmount),
    Amount(1392, 12, 136, 90, 17, kWholeAmount),
    Amount(1404, 12, 137, 106, 19, kWholeAmount),
    Amount(1416, 12, 138, 122, 21, kWholeAmount),
    Amount(1428, 12, 139, 138, 23, kWholeAmount),
    Amount(1440, 12, 140, 154, 25, kWholeAmount),
    Amount(1452, 12, 141, 170, 27, kWholeAmount),
    Amount(1464, 12, 142, 186, 29, kWholeAmount),
    Amount(1476, 12, 143, 202, 31, kWholeAmount),
    Amount(1488, 12, 144, 218, 33, kWholeAmount),
    Amount(1500, 12, 145, 250, 37, kWholeAmount),
    Amount(1512, 12, 146, 266, 39, kWholeAmount),
    Amount(1524, 12, 147, 298, 43, kWholeAmount),
    Amount(1536, 12, 148, 354, 50, kWholeAmount),
    Amount(1548, 12, 149, 388, 55, kWholeAmount),
    Amount(1560, 12, 150, 396, 56, kWholeAmount),
    Amount(1572, 12, 151, 404, 57, kWholeAmount),
    Amount(1584, 12, 152, 420, 59, kWholeAmount),
    Amount(1596, 12, 153, 428, 60, kWholeAmount),
    Amount(1608, 12, 154, 436, 61, kWholeAmount),
    Amount(1620, 12, 155, 460, 64, kWholeAmount),
    Amount(1632, 12, 156, 468, 65, kWholeAmount),
    Amount(1644, 12, 157, 484, 67, kWholeAmount),
    Amount(1656, 12, 158, 492, 68, kWholeAmount),
    Amount(1668, 12, 159, 500, 69, kWholeAmount),
    Amount(1680, 12, 160, 508, 70, kWholeAmount),
    Amount(1692, 12, 161, 516, 71, kWholeAmount),
    Amount(1704, 12, 162, 524, 72, kWholeAmount),
    Amount(1716, 12, 163, 532, 73, kWholeAmount),
    Amount(1728, 12, 164, 540, 74, kWholeAmount),
    Amount(1740, 12, 165, 548, 75, kWholeAmount),
    Amount(1752, 12, 166, 556, 76, kWholeAmount),
    Amount(1764, 12, 167, 564, 77, kWholeAmount),
    Amount(1776, 12, 168, 580, 79, kWholeAmount),
    Amount(1788, 12, 169, 588, 80, kWholeAmount),
    Amount(1800, 12, 170, 596, 81, kWholeAmount),
};

}  // namespace

void TransferSectionE(bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, MakeCopyContext(kTable));
}

void RegisterSectionE() { RegisterCopiedFields(kRows, MakeCopyContext(kTable)); }

}  // namespace sections
