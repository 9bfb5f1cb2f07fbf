/*
 * Maps typed field accessors onto byte ranges of one record image held in a BufferStorage that
 * other holders may share. Init binds the storage and creates one BufferState per buffer, holding
 * change flags, position, key parts, data length and document bytes. NumBuffer picks which buffer
 * every accessor uses. All reads go through Raw and all writes through Store, both offset by
 * BufferStart, and a change-tracked setter calls StoreChanged only when the bytes differ. Before
 * Init the record length is 0, so reads return NUL bytes and writes are dropped. The
 * unnamed-namespace helpers supply fitting, date reordering, rounding and variant conversion.
 */
#include "archive/record_set.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "archive/encodings.h"
#include "archive/record_buffers.h"

namespace archive {
namespace {

// NUL bytes are blanked first so they never survive into the field. A negative iLen gives an empty
// result. For example, "AB" with length 5 gives "AB" plus three blanks.
std::string Fitted(std::string_view value, int16_t iLen) {
  std::string out = NulToBlank(value);
  out.resize(static_cast<size_t>(std::max<int16_t>(iLen, 0)), ' ');
  return out;
}

// Year first <-> day first. The turn is its own inverse for lengths 6 and 4, and for
// length 8 the two directions are mirror images.
std::string DayFirstFromStored(const std::string& stored) {
  // For length 8, "YYYYMMDD" becomes "DDMMYYYY". For length 6, "YYMMDD" becomes "DDMMYY".
  switch (stored.size()) {
    case 8:
      return stored.substr(6, 2) + stored.substr(4, 2) + stored.substr(0, 4);
    case 6:
      return stored.substr(4, 2) + stored.substr(2, 2) + stored.substr(0, 2);
    case 4:
      return stored.substr(2, 2) + stored.substr(0, 2);
    default:
      return stored;
  }
}

// For length 8, "DDMMYYYY" becomes "YYYYMMDD". Lengths 6 and 4 use the same cuts as the other
// direction.
std::string StoredFromDayFirst(const std::string& day_first) {
  switch (day_first.size()) {
    case 8:
      return day_first.substr(4, 4) + day_first.substr(2, 2) + day_first.substr(0, 2);
    case 6:
      return day_first.substr(4, 2) + day_first.substr(2, 2) + day_first.substr(0, 2);
    case 4:
      return day_first.substr(2, 2) + day_first.substr(0, 2);
    default:
      return day_first;
  }
}

double NumberOf(const FieldValue& value) {
  // The variant has only these two alternatives, so std::get never throws here.
  if (const double* number = std::get_if<double>(&value)) return *number;
  return LeadingNumber(std::get<std::string>(value));
}

std::string TextOf(const FieldValue& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return NumberText(std::get<double>(value));
}

// Rounds half to even, as an integer conversion of a number does; false when the
// result does not fit [lo, hi].
bool ToInteger(double value, double lo, double hi, int64_t& out) {
  // NaN and infinities are rejected first because casting them to an integer is undefined.
  if (!std::isfinite(value)) return false;
  double rounded = std::nearbyint(value);
  // The bounds are checked on the rounded value. 32767.4 fits a 2-byte integer, but 32767.5 rounds
  // to 32768 and is refused.
  if (rounded < lo || rounded > hi) return false;
  out = static_cast<int64_t>(rounded);
  return true;
}

}  // namespace

// buffer_count is declared before bytes, so it is already clamped when bytes is sized. A count of
// 0 becomes 1, a negative length becomes 0, and all bytes start as NUL.
BufferStorage::BufferStorage(int16_t count, int16_t record_length)
    : buffer_count(std::max<int16_t>(count, 1)),
      bytes(static_cast<size_t>(buffer_count) * static_cast<size_t>(std::max<int16_t>(record_length, 0)), '\0') {}

double DecimalRound(double value, int16_t iDec) {
  if (!std::isfinite(value)) return value;
  double magnitude = std::fabs(value);
  // Whole numbers, including 0 and negative whole numbers, are returned unchanged.
  if (magnitude == std::floor(magnitude)) return value;
  double sign = value < 0 ? -1.0 : 1.0;
  if (iDec <= 0) return sign * std::floor(magnitude);
  double scale = std::pow(10.0, iDec - 1);
  // With iDec 3 the scale is 100, so 12.3456 becomes floor(1234.56 + 0.1) / 100 = 12.34. With iDec
  // 0, -2.5 becomes -2. The + 0.1 lifts products that fall just short of a whole number.
  return sign * std::floor(magnitude * scale + 0.1) / scale;
}

std::string UpperCase1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    // Accented lower-case letters sit 0x20 above their upper-case forms, except 0xF7. Three
    // letters sit 0x10 above theirs, and 0xFF maps to 0x9F.
    if (b >= 'a' && b <= 'z')
      b -= 0x20;
    else if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
      b -= 0x20;
    else if (b == 0x9A || b == 0x9C || b == 0x9E)
      b -= 0x10;
    else if (b == 0xFF)
      b = 0x9F;
    c = static_cast<char>(b);
  }
  return out;
}

// The record length starts at 0, so until Init every Raw returns NUL bytes and every Store is
// dropped. Buffer 1 is still a valid index into the 2 states.
ClsRs::ClsRs() : storage_(std::make_shared<BufferStorage>(2, 0)), buffers_(2) {}

void ClsRs::Init(std::shared_ptr<BufferStorage> lPointerInitArray, int16_t intLenTable, int16_t intNumTabella,
                 int16_t intNumCampi, int16_t intPrgLenDoc) {
  // The length is clamped before the storage is chosen, so the fallback storage is built with the
  // clamped length.
  record_length_ = std::max<int16_t>(intLenTable, 0);
  storage_ = lPointerInitArray ? std::move(lPointerInitArray) : std::make_shared<BufferStorage>(2, record_length_);
  size_t needed = static_cast<size_t>(storage_->buffer_count) * static_cast<size_t>(record_length_);
  // A storage that is too small is grown with NUL bytes but never shrunk. Since the storage is
  // shared, the growth is visible to every holder.
  if (storage_->bytes.size() < needed) storage_->bytes.resize(needed, '\0');
  table_number_ = intNumTabella;
  field_count_ = intNumCampi;
  doc_length_position_ = std::max<int16_t>(intPrgLenDoc, 0);
  // Every buffer's flags, position, key parts and document bytes are reset, so calling Init again
  // forgets them.
  buffers_.assign(static_cast<size_t>(storage_->buffer_count), BufferState{});
  current_buffer_ = 1;
}

int16_t ClsRs::BufferCount() const { return static_cast<int16_t>(buffers_.size()); }

// Relies on current_buffer_ staying within 1..buffer count, which NumBuffer and Init maintain.
ClsRs::BufferState& ClsRs::Current() { return buffers_[static_cast<size_t>(current_buffer_ - 1)]; }
const ClsRs::BufferState& ClsRs::Current() const { return buffers_[static_cast<size_t>(current_buffer_ - 1)]; }

size_t ClsRs::BufferStart() const {
  return static_cast<size_t>(current_buffer_ - 1) * static_cast<size_t>(record_length_);
}

// The result is always iLen bytes long. With record length 10, offset 8 and length 4, two bytes
// are copied and two NUL bytes follow.
std::string ClsRs::Raw(int16_t iPrg, int16_t iLen) const {
  if (iLen <= 0) return "";
  std::string out(static_cast<size_t>(iLen), '\0');
  if (iPrg < 0 || iPrg >= record_length_) return out;
  size_t n = std::min<size_t>(static_cast<size_t>(iLen), static_cast<size_t>(record_length_ - iPrg));
  storage_->bytes.copy(out.data(), n, BufferStart() + static_cast<size_t>(iPrg));
  return out;
}

void ClsRs::Store(int16_t iPrg, std::string_view bytes) {
  if (iPrg < 0 || iPrg >= record_length_) return;
  // Buffers lie back to back in one string, so cutting at the record's end keeps a write from
  // spilling into the next buffer.
  size_t n = std::min(bytes.size(), static_cast<size_t>(record_length_ - iPrg));
  storage_->bytes.replace(BufferStart() + static_cast<size_t>(iPrg), n, bytes.substr(0, n));
}

void ClsRs::StoreChanged(int16_t iPrg, std::string_view bytes) {
  Store(iPrg, bytes);
  // Every change sets both flags together.
  Current().area_upd = true;
  Current().area_ins = true;
}

bool ClsRs::AreaUpd() const { return Current().area_upd; }
void ClsRs::AreaUpd(bool bNewValue) { Current().area_upd = bNewValue; }
bool ClsRs::AreaIns() const { return Current().area_ins; }
void ClsRs::AreaIns(bool bNewValue) { Current().area_ins = bNewValue; }

const std::string& ClsRs::KeyMov() const { return Current().key_mov; }
void ClsRs::KeyMov(std::string_view sData) { Current().key_mov = sData; }
const std::string& ClsRs::KeyCustom() const { return Current().key_custom; }
void ClsRs::KeyCustom(std::string_view sData) { Current().key_custom = sData; }
const std::string& ClsRs::KeyPadre() const { return Current().key_padre; }
void ClsRs::KeyPadre(std::string_view sData) { Current().key_padre = sData; }

const std::string& ClsRs::BtrRecIdx() const { return Current().btr_rec_idx; }
void ClsRs::BtrRecIdx(std::string_view sData) {
  std::string position(sData.substr(0, 4));
  position.resize(4, ' ');
  Current().btr_rec_idx = position;
}

void ClsRs::UcaseString(bool bNewValue) { ucase_string_ = bNewValue; }
bool ClsRs::UcaseString() const { return ucase_string_; }
void ClsRs::NoWriteZero(bool bNewValue) { no_write_zero_ = bNewValue; }
bool ClsRs::NoWriteZero() const { return no_write_zero_; }

std::string ClsRs::CampoString(int16_t iPrg, int16_t iLen, bool /*bNumAscii*/) const {
  // bNumAscii plays no part in reading.
  std::string text = NulToBlank(Raw(iPrg, iLen));
  return ucase_string_ ? UpperCase1252(text) : text;
}

std::string ClsRs::ZeroRule(bool bNumAscii, std::string_view sValue) const {
  // With both options on, "000" is written as an empty value, which Fitted then turns into blanks.
  if (no_write_zero_ && bNumAscii && LeadingNumber(sValue) == 0) return "";
  return std::string(sValue);
}

void ClsRs::WriteFittedText(int16_t iPrg, int16_t iLen, const std::string& fitted) {
  // The comparison is blank-normalised. A NUL-filled field written with "" compares equal to the
  // fitted blanks, so nothing is written and the bytes stay NUL.
  if (NulToBlank(Raw(iPrg, iLen)) != fitted) StoreChanged(iPrg, fitted);
}

void ClsRs::CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string_view sValue) {
  WriteFittedText(iPrg, iLen, Fitted(ZeroRule(bNumAscii, sValue), iLen));
}

void ClsRs::CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue) {
  // The caller's string itself is changed in place before the write.
  ReplaceChar(sValue, std::string_view("\0", 1), " ");
  CampoString(iPrg, iLen, bNumAscii, std::string_view(sValue));
}

int16_t ClsRs::CampoInteger(int16_t iPrg) const { return CVI(Raw(iPrg, 2)); }
void ClsRs::CampoInteger(int16_t iPrg, int16_t iValue) {
  if (CampoInteger(iPrg) != iValue) StoreChanged(iPrg, MKI(iValue));
}

float ClsRs::CampoSingle(int16_t iPrg, int16_t iDec) const {
  return static_cast<float>(RoundTo8(DecimalRound(CVS(Raw(iPrg, 4)), iDec)));
}
void ClsRs::CampoSingle(int16_t iPrg, int16_t iDec, float fValue) {
  // The comparison uses the rounded reading. With iDec 3, a stored 1.234 reads as 1.23, so setting
  // 1.23 counts as unchanged and the unrounded bytes stay.
  float stored = CampoSingle(iPrg, iDec);
  // NaN never equals itself: compare the bytes then, so a stored NaN is not rewritten.
  bool same = stored == fValue || (std::isnan(stored) && MKS(fValue) == Raw(iPrg, 4));
  if (!same) StoreChanged(iPrg, MKS(fValue));
}

double ClsRs::CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali) const {
  double value = CVD(Raw(iPrg, 8));
  if (bAllDecimali) return value;
  return RoundTo8(DecimalRound(value, iDec));
}
void ClsRs::CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali, double dValue) {
  // Both sides are rounded to 8 places. With bAllDecimali the stored value skips the decimal
  // rounding.
  double stored = RoundTo8(CampoDouble(iPrg, iDec, bAllDecimali));
  bool same = stored == RoundTo8(dValue) || (std::isnan(stored) && MKD(dValue) == Raw(iPrg, 8));
  if (!same) StoreChanged(iPrg, MKD(dValue));
}

int32_t ClsRs::CampoLong(int16_t iPrg) const { return CVL(Raw(iPrg, 4)); }
void ClsRs::CampoLong(int16_t iPrg, int32_t lValue) {
  if (CampoLong(iPrg) != lValue) StoreChanged(iPrg, MKL(lValue));
}

std::string ClsRs::CampoDate(int16_t iPrg, int16_t iLen) const {
  return DayFirstFromStored(NulToBlank(Raw(iPrg, iLen)));
}
void ClsRs::CampoDate(int16_t iPrg, int16_t iLen, std::string_view sValue) {
  // Fitting comes before reordering, so the reorder case follows the field length, not the length
  // of the value given.
  WriteFittedText(iPrg, iLen, StoredFromDayFirst(Fitted(sValue, iLen)));
}

std::string ClsRs::CampoMemo(int16_t iPrg, int16_t iLen) const { return Raw(iPrg, iLen); }
void ClsRs::CampoMemo(int16_t iPrg, int16_t iLen, std::string_view sValue) {
  if (iLen <= 0) return;
  // NUL-padded and compared raw, so a blank and a NUL byte count as different here, unlike in text
  // fields.
  std::string bytes(sValue.substr(0, static_cast<size_t>(iLen)));
  bytes.resize(static_cast<size_t>(iLen), '\0');
  if (Raw(iPrg, iLen) != bytes) StoreChanged(iPrg, bytes);
}

std::string ClsRs::CampoComboString(int16_t /*iPrgCampo*/, int16_t iPrg, int16_t iLen, bool bNumAscii) const {
  return CampoString(iPrg, iLen, bNumAscii);
}
void ClsRs::CampoComboString(int16_t iPrgCampo, int16_t iPrg, int16_t iLen, bool bNumAscii, std::string_view sValue) {
  std::string fitted = Fitted(ZeroRule(bNumAscii, sValue), iLen);
  // The list check sees the fitted value. Its result then goes through the same zero rule and
  // fitting again inside CampoString.
  std::string checked = ValidateComboValue(table_number_, iPrgCampo, iLen, fitted);
  CampoString(iPrg, iLen, bNumAscii, std::string_view(checked));
}

int16_t ClsRs::CampoComboInteger(int16_t /*iPrgCampo*/, int16_t iPrg) const { return CampoInteger(iPrg); }
void ClsRs::CampoComboInteger(int16_t iPrgCampo, int16_t iPrg, int16_t& iValue) {
  // The value makes a round trip through its 2-byte encoding for the check. The caller's variable
  // is updated even when the field already held that value and nothing is written.
  iValue = CVI(ValidateComboValue(table_number_, iPrgCampo, 2, MKI(iValue)));
  CampoInteger(iPrg, iValue);
}

std::string ClsRs::GetDato(int16_t iPrg, int16_t iTipo, int16_t iLen) const {
  switch (iTipo) {
    case 1:
    case 2:
    case 4:
    case 10:
      return NulToBlank(Raw(iPrg, iLen));
    case 6:
      return Raw(iPrg, 2);
    case 7:
    case 9:
      return Raw(iPrg, 4);
    case 8:
    case 28:
      return Raw(iPrg, 8);
    case 11:
      // Type 11 is the only one reordered to day first. Type 12 keeps NUL bytes.
      return CampoDate(iPrg, iLen);
    case 12:
      return Raw(iPrg, iLen);
    default:
      return "";
  }
}

int32_t ClsRs::LenBuffer() const {
  int32_t length = Current().data_length;
  // data_length comes from the last Value load, not from the record length.
  if (HasDocumentPart()) length += static_cast<int32_t>(Current().var_field.size());
  return length;
}

void ClsRs::LetDato(int16_t iPrg, const FieldValue& vDato, int16_t iTipo, int16_t iLen, int16_t iDec) {
  int64_t integer = 0;
  switch (iTipo) {
    case 1:
    case 2:
    case 4:
    case 10:
      // bNumAscii is false, so NoWriteZero never blanks a value written through here.
      CampoString(iPrg, iLen, false, std::string_view(TextOf(vDato)));
      break;
    case 6:
      // Numbers that do not fit after rounding are dropped without a write.
      if (ToInteger(NumberOf(vDato), std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), integer))
        CampoInteger(iPrg, static_cast<int16_t>(integer));
      break;
    case 7:
      CampoSingle(iPrg, iDec, static_cast<float>(NumberOf(vDato)));
      break;
    case 8:
      // Type 8 passes bAllDecimali true, so its comparison skips decimal rounding; type 28 applies
      // it.
      CampoDouble(iPrg, iDec, true, NumberOf(vDato));
      break;
    case 28:
      CampoDouble(iPrg, iDec, false, NumberOf(vDato));
      break;
    case 9:
      if (ToInteger(NumberOf(vDato), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), integer))
        CampoLong(iPrg, static_cast<int32_t>(integer));
      break;
    case 11:
      CampoDate(iPrg, iLen, TextOf(vDato));
      break;
    case 12:
      CampoMemo(iPrg, iLen, TextOf(vDato));
      break;
    default:
      break;
  }
}

void ClsRs::NumBuffer(int16_t iNewValue) {
  if (iNewValue >= 1 && iNewValue <= BufferCount()) current_buffer_ = iNewValue;
}
int16_t ClsRs::NumBuffer() const { return current_buffer_; }
int16_t ClsRs::Numcampi() const { return field_count_; }
int16_t ClsRs::NumTabella() const { return table_number_; }

const std::string& ClsRs::VarField() const { return Current().var_field; }
void ClsRs::VarField(std::string_view sData) { Current().var_field = sData; }

// The document length is stored inside the fixed record itself, as a change-tracked long.
int32_t ClsRs::LenDoc() const { return HasDocumentPart() ? CampoLong(doc_length_position_) : 0; }
void ClsRs::LenDoc(int32_t lValue) {
  if (HasDocumentPart()) CampoLong(doc_length_position_, lValue);
}

std::string ClsRs::Value() const {
  std::string image;
  // With data length 0 the record part is left out even when the buffer's bytes are not all NUL.
  if (Current().data_length != 0) image = storage_->bytes.substr(BufferStart(), static_cast<size_t>(record_length_));
  if (HasDocumentPart()) image += Current().var_field;
  return image;
}

void ClsRs::Value(std::string_view sNewValue) {
  BufferState& state = Current();
  // An empty image loaded into an empty buffer is a no-op.
  if (state.data_length == 0 && sNewValue.empty()) return;
  size_t length = static_cast<size_t>(record_length_);
  std::string fixed(sNewValue.substr(0, length));
  fixed.resize(length, '\0');
  if (HasDocumentPart()) {
    // The record bytes are stored before LenDoc is read because the length comes from the record
    // just loaded. With record length 20 and a stored length of 5, bytes 20 to 24 of a 30-byte
    // image become the document.
    state.data_length = sNewValue.empty() ? 0 : record_length_;
    state.var_field.clear();
    storage_->bytes.replace(BufferStart(), length, fixed);
    int32_t doc_length = LenDoc();
    if (doc_length > 0) {
      std::string_view rest = sNewValue.size() > length ? sNewValue.substr(length) : std::string_view();
      // A shorter rest keeps whatever bytes there are.
      state.var_field = std::string(rest.substr(0, static_cast<size_t>(doc_length)));
    }
  } else {
    // Here data_length is the image length capped at 0x7FFF, not the record length. A 5-byte image
    // in a 20-byte record still makes Value return all 20 bytes.
    state.data_length = static_cast<int32_t>(std::min<size_t>(sNewValue.size(), 0x7FFF));
    storage_->bytes.replace(BufferStart(), length, fixed);
  }
}

}  // namespace archive
