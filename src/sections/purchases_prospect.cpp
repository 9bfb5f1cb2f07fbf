#include "sections/purchases_prospect.h"

#include "sections/conventions.h"
#include "sections/copy_rows.h"
#include "sections/register.h"

namespace sections {
namespace {

constexpr int16_t kTable = 43;

constexpr CopyRow kRows[] = {
    Amount(5280, 15, 442, 25, 8, kTwoDecimals),
    Amount(5295, 15, 443, 41, 10, kTwoDecimals),
    Amount(5310, 15, 444, 57, 12, kTwoDecimals),
    Amount(5325, 15, 445, 73, 14, kTwoDecimals),
    Amount(5340, 15, 446, 105, 18, kTwoDecimals),
    Amount(5355, 15, 447, 113, 19, kTwoDecimals),
    Amount(5370, 15, 448, 121, 20, kTwoDecimals),
    Amount(5385, 15, 449, 129, 21, kTwoDecimals),
    Amount(5400, 15, 450, 137, 22, kTwoDecimals),
    Amount(5415, 15, 451, 145, 23, kTwoDecimals),
    Amount(5430, 15, 452, 153, 24, kTwoDecimals),
    Amount(5445, 15, 453, 177, 27, kTwoDecimals),
    Amount(5460, 15, 454, 193, 29, kTwoDecimals),
    Amount(5475, 15, 455, 209, 31, kTwoDecimals),
    Amount(5490, 15, 456, 225, 33, kTwoDecimals),
    Amount(5505, 15, 457, 241, 35, kTwoDecimals),
    Amount(5520, 15, 458, 273, 39, kTwoDecimals),
    Amount(5535, 15, 459, 281, 40, kTwoDecimals),
    Amount(5550, 15, 460, 289, 41, kTwoDecimals),
    Amount(5565, 15, 461, 297, 42, kTwoDecimals),
    Amount(5580, 15, 462, 305, 43, kTwoDecimals),
    Amount(5595, 15, 463, 313, 44, kTwoDecimals),
    Amount(5610, 15, 464, 337, 47, kTwoDecimals),
};

}  // namespace

void TransferPurchases(bool isNew) {
  SetBufStateFromNew(isNew);
  ApplyRows(kRows, MakeCopyContext(kTable));
}

void RegisterPurchases() { RegisterCopiedFields(kRows, MakeCopyContext(kTable)); }

}  // namespace sections
