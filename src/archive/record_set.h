// ClsRs, the record set: one per archive table. It works on the table's buffer storage
// (N record images of the table's record length) and keeps, per buffer, the bookkeeping
// that the record files and the key routines need: change flags, the stored record's
// position and the key parts of its parent. Fields are addressed by 0-based byte
// position and length; all field accessors work on the current buffer (NumBuffer).
//
// Value rules:
//  - blank-normalised bytes: NUL bytes read as blanks;
//  - fitted text: NUL -> blank, then padded with blanks or cut to the field length;
//  - decimal rounding with d: only for a value with a fractional part; d <= 0 keeps the
//    integer part, otherwise sign * floor(|v| * 10^(d-1) + 0.1) / 10^(d-1); then the
//    result is rounded to 8 decimal places;
//  - change-tracked write: new bytes are compared with the field's current bytes
//    (blank-normalised for texts and dates, numerically for numbers); only when they
//    differ are the bytes stored and AreaUpd and AreaIns set.
//
// Positions outside the record never crash: reads see NUL bytes there and writes are
// cut at the record's end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace archive {

// The table's buffer storage: buffer b (1-based) is the record-length bytes starting at
// (b - 1) * record length.
struct BufferStorage {
  BufferStorage(int16_t buffer_count, int16_t record_length);
  int16_t buffer_count;
  std::string bytes;
};

// A value handed to LetDato: text for the text types, a number for the others. A value
// of the other kind is converted (text -> its leading number, number -> NumberText).
using FieldValue = std::variant<std::string, double>;

class ClsRs {
 public:
  ClsRs();

  // Binds the record set to its buffer storage. The number of buffers is the
  // storage's; an empty storage gets 2 buffers of intLenTable bytes.
  void Init(std::shared_ptr<BufferStorage> lPointerInitArray, int16_t intLenTable, int16_t intNumTabella,
            int16_t intNumCampi, int16_t intPrgLenDoc);

  // Change flags of the current buffer.
  bool AreaUpd() const;
  void AreaUpd(bool bNewValue);
  bool AreaIns() const;
  void AreaIns(bool bNewValue);

  // Key parts of the current buffer.
  const std::string& KeyMov() const;
  void KeyMov(std::string_view sData);
  const std::string& KeyCustom() const;
  void KeyCustom(std::string_view sData);
  const std::string& KeyPadre() const;
  void KeyPadre(std::string_view sData);

  // Record position: always 4 bytes. Set stores sData left-aligned, padded with
  // blanks or cut; 4 NUL bytes mean no stored record.
  const std::string& BtrRecIdx() const;
  void BtrRecIdx(std::string_view sData);

  // Text options of the whole record set (the getters are for inspection).
  void UcaseString(bool bNewValue);
  bool UcaseString() const;
  void NoWriteZero(bool bNewValue);
  bool NoWriteZero() const;

  // Text field: blank-normalised, upper-cased when UcaseString is on. The setter
  // blanks a zero numeric text when NoWriteZero and bNumAscii are on; the reference
  // form also turns NUL bytes of the caller's variable into blanks.
  std::string CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii) const;
  void CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string_view sValue);
  void CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue);

  // 2-byte integer.
  int16_t CampoInteger(int16_t iPrg) const;
  void CampoInteger(int16_t iPrg, int16_t iValue);

  // 4-byte single: get rounds with iDec; set compares the rounded stored value with
  // fValue and writes fValue unrounded when they differ.
  float CampoSingle(int16_t iPrg, int16_t iDec) const;
  void CampoSingle(int16_t iPrg, int16_t iDec, float fValue);

  // 8-byte double: get rounds with iDec unless bAllDecimali; set compares the stored
  // value read the same way with dValue, both to 8 places, and writes dValue
  // unrounded when they differ.
  double CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali) const;
  void CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali, double dValue);

  // 4-byte long.
  int32_t CampoLong(int16_t iPrg) const;
  void CampoLong(int16_t iPrg, int32_t lValue);

  // Date stored year first, handed out and taken day first (lengths 8 and 6; length
  // 4 swaps its halves; other lengths unchanged).
  std::string CampoDate(int16_t iPrg, int16_t iLen) const;
  void CampoDate(int16_t iPrg, int16_t iLen, std::string_view sValue);

  // Raw bytes, NUL bytes included. The setter expects exactly iLen bytes; a value of
  // another length is padded with NUL bytes or cut.
  std::string CampoMemo(int16_t iPrg, int16_t iLen) const;
  void CampoMemo(int16_t iPrg, int16_t iLen, std::string_view sValue);

  // Coded text field: as CampoString, with the fitted value checked against the
  // field's value list first (which may replace it by the list's first value).
  std::string CampoComboString(int16_t iPrgCampo, int16_t iPrg, int16_t iLen, bool bNumAscii) const;
  void CampoComboString(int16_t iPrgCampo, int16_t iPrg, int16_t iLen, bool bNumAscii, std::string_view sValue);

  // Coded integer field: the value is checked against the list (length 2) and the
  // caller's variable receives the checked value before it is written.
  int16_t CampoComboInteger(int16_t iPrgCampo, int16_t iPrg) const;
  void CampoComboInteger(int16_t iPrgCampo, int16_t iPrg, int16_t& iValue);

  // The field's raw bytes by normalised field type: 1, 2, 4, 10 blank-normalised
  // iLen bytes; 6 two bytes; 7 and 9 four; 8 and 28 eight; 11 as CampoDate; 12 the
  // raw iLen bytes. Any other type: empty.
  std::string GetDato(int16_t iPrg, int16_t iTipo, int16_t iLen) const;

  // Data length of the current buffer (+ the document's length, if any).
  int32_t LenBuffer() const;

  // Writes a value by normalised type: 1, 2, 4, 10 CampoString (bNumAscii false);
  // 6 CampoInteger; 7 CampoSingle; 8 CampoDouble with all decimals; 28 CampoDouble
  // rounded; 9 CampoLong; 11 CampoDate; 12 CampoMemo. Other types, and integers
  // that do not fit their width, write nothing.
  void LetDato(int16_t iPrg, const FieldValue& vDato, int16_t iTipo, int16_t iLen, int16_t iDec);

  // Buffer selection (values outside 1..buffer count are ignored) and the table.
  void NumBuffer(int16_t iNewValue);
  int16_t NumBuffer() const;
  int16_t Numcampi() const;
  int16_t NumTabella() const;

  // The document bytes of the current buffer.
  const std::string& VarField() const;
  void VarField(std::string_view sData);

  // The 32-bit document length at the document-length position (0 and no effect
  // when the table has no document part). Setting it is change-tracked.
  int32_t LenDoc() const;
  void LenDoc(int32_t lValue);

  // The current buffer's whole image: the record (empty when the data length is 0)
  // followed by the document. Setting it loads an image and never touches the
  // flags, the position or the key parts.
  std::string Value() const;
  void Value(std::string_view sNewValue);

  // Inspection.
  int16_t RecordLength() const { return record_length_; }
  int16_t BufferCount() const;
  bool HasDocumentPart() const { return doc_length_position_ != 0; }

 private:
  struct BufferState {
    bool area_upd = false;
    bool area_ins = false;
    std::string btr_rec_idx = std::string(4, '\0');
    std::string key_padre;
    std::string key_custom;
    std::string key_mov;
    int32_t data_length = 0;
    std::string var_field;
  };

  BufferState& Current();
  const BufferState& Current() const;
  size_t BufferStart() const;
  // The bytes at [iPrg, iPrg + iLen) of the current buffer; NUL where out of range.
  std::string Raw(int16_t iPrg, int16_t iLen) const;
  // Stores bytes at iPrg, cut at the record's end.
  void Store(int16_t iPrg, std::string_view bytes);
  // Stores bytes and sets AreaUpd and AreaIns.
  void StoreChanged(int16_t iPrg, std::string_view bytes);
  void WriteFittedText(int16_t iPrg, int16_t iLen, const std::string& fitted);
  std::string ZeroRule(bool bNumAscii, std::string_view sValue) const;

  std::shared_ptr<BufferStorage> storage_;
  int16_t record_length_ = 0;
  int16_t table_number_ = 0;
  int16_t field_count_ = 0;
  int16_t doc_length_position_ = 0;
  int16_t current_buffer_ = 1;
  bool ucase_string_ = false;
  bool no_write_zero_ = false;
  std::vector<BufferState> buffers_;
};

// Decimal rounding with d (see the value rules above), without the 8-place step.
double DecimalRound(double value, int16_t iDec);

// Upper-cases a Windows-1252 text (ASCII and accented letters).
std::string UpperCase1252(std::string_view text);

}  // namespace archive
