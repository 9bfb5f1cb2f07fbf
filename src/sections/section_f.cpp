#include "sections/section_f.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 17;

// In the order written. Out of the export's order: fields 15, 85 and 114 come from
// IVADAT offsets 6653, 6666 and 6667; offset 2064 goes to field 52 and 2076 to field 51;
// the flags of fields 141 and 142 take offsets 2540 and 2539, crosswise.
constexpr CopyRow kRows[] = {
    Amount(1812, 12, 171, 26, 9, kWholeAmount),
    Amount(1824, 12, 172, 42, 11, kWholeAmount),
    Amount(1836, 12, 173, 58, 13, kWholeAmount),
    Amount(6653, 12, 671, 74, 15, kWholeAmount),
    Amount(1848, 12, 174, 90, 17, kWholeAmount),
    Amount(1860, 12, 175, 106, 19, kWholeAmount),
    Amount(1872, 12, 176, 122, 21, kWholeAmount),
    Amount(1884, 12, 177, 138, 23, kWholeAmount),
    Amount(1896, 12, 178, 154, 25, kWholeAmount),
    Amount(1908, 12, 179, 170, 27, kWholeAmount),
    Amount(1920, 12, 180, 186, 29, kWholeAmount),
    Amount(1932, 12, 181, 202, 31, kWholeAmount),
    Amount(1944, 12, 182, 218, 33, kWholeAmount),
    Amount(1956, 12, 183, 234, 35, kWholeAmount),
    Amount(1968, 12, 184, 250, 37, kWholeAmount),
    Amount(1980, 12, 185, 258, 38, kWholeAmount),
    Amount(1992, 12, 186, 282, 41, kWholeAmount),
    Amount(2004, 12, 187, 290, 42, kWholeAmount),
    Amount(2016, 12, 188, 306, 44, kWholeAmount),
    Amount(2028, 12, 189, 338, 48, kWholeAmount),
    Amount(2040, 12, 190, 346, 49, kWholeAmount),
    Amount(2052, 12, 191, 354, 50, kWholeAmount),
    Amount(2064, 12, 192, 370, 52, kWholeAmount),
    Amount(2076, 12, 193, 362, 51, kWholeAmount),
    Amount(2088, 12, 194, 386, 54, kWholeAmount),
    Amount(2100, 12, 195, 418, 58, kWholeAmount),
    Amount(2112, 12, 196, 466, 64, kWholeAmount),
    Amount(2124, 12, 197, 474, 65, kWholeAmount),
    Amount(2136, 12, 198, 490, 67, kWholeAmount),
    Amount(2148, 12, 199, 498, 68, kWholeAmount),
    Amount(2160, 12, 200, 506, 69, kWholeAmount),
    Amount(2172, 12, 201, 514, 70, kWholeAmount),
    ListInteger(2184, 1, 202, 527, 75),
    ListInteger(2185, 1, 203, 530, 77),
    ListInteger(2186, 1, 204, 533, 79),
    ListInteger(2187, 1, 205, 536, 81),
    ListInteger(6666, 1, 673, 542, 85),
    Amount(2188, 12, 206, 545, 87, kWholeAmount),
    Amount(2200, 12, 207, 553, 88, kWholeAmount),
    Flag(2212, 208, 561, 89),
    Flag(2213, 209, 562, 90),
    Amount(2214, 12, 210, 571, 92, kWholeAmount),
    Amount(2226, 12, 211, 579, 93, kWholeAmount),
    Amount(2238, 12, 212, 587, 94, kWholeAmount),
    Amount(2250, 12, 213, 595, 95, kWholeAmount),
    Amount(2262, 12, 214, 603, 96, kWholeAmount),
    Amount(2274, 12, 215, 611, 97, kWholeAmount),
    Amount(2286, 12, 216, 619, 98, kWholeAmount),
    Amount(2298, 12, 217, 627, 99, kWholeAmount),
    Amount(2310, 12, 218, 635, 100, kWholeAmount),
    Amount(2322, 12, 219, 655, 104, kWholeAmount),
    Amount(2334, 12, 220, 663, 105, kWholeAmount),
    ListInteger(2346, 1, 221, 679, 107),
    Amount(2347, 12, 222, 681, 108, kWholeAmount),
    Amount(2359, 12, 223, 689, 109, kWholeAmount),
    Amount(2371, 12, 224, 697, 110, kWholeAmount),
    Amount(2383, 12, 225, 713, 112, kWholeAmount),
    Amount(6667, 12, 674, 729, 114, kWholeAmount),
    Amount(2395, 12, 226, 745, 116, kWholeAmount),
    Amount(2407, 12, 227, 761, 118, kWholeAmount),
    Amount(2419, 12, 228, 777, 120, kWholeAmount),
    Amount(2431, 12, 229, 793, 122, kWholeAmount),
    Amount(2443, 12, 230, 809, 124, kWholeAmount),
    Amount(2455, 12, 231, 825, 126, kWholeAmount),
    Amount(2467, 12, 232, 841, 128, kWholeAmount),
    Amount(2479, 12, 233, 857, 130, kWholeAmount),
    Amount(2491, 12, 234, 873, 132, kWholeAmount),
    Amount(2503, 12, 235, 889, 134, kWholeAmount),
    Amount(2515, 12, 236, 921, 138, kWholeAmount),
    Amount(2527, 12, 237, 929, 139, kWholeAmount),
    Flag(2540, 239, 945, 141),
    Flag(2539, 238, 946, 142),
    Amount(2541, 12, 240, 948, 144, kWholeAmount),
    Amount(2553, 12, 241, 956, 145, kWholeAmount),
};

}  // namespace

void TransferSectionF(bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, MakeCopyContext(kTable));
}

void RegisterSectionF() { RegisterCopiedFields(kRows, MakeCopyContext(kTable)); }

}  // namespace sections
