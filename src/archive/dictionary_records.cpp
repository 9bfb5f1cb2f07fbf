/*
 * Reads and writes the fixed-layout records of the dictionary files. Each reader class keeps a
 * copy of the stored bytes, padded or cut to its set length, and each accessor decodes one field
 * at a fixed 0-based offset when asked, so the 1-based positions in the header comments sit one
 * higher. Integer fields go through IntAt and LongAt, which read past the end as NUL, so a short
 * record yields zero bytes, not reads out of range. The Encode functions write at the same offsets
 * the accessors read, starting from all-NUL buffers, so any byte they skip stays NUL.
 */
#include "archive/dictionary_records.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/encodings.h"

namespace archive {
namespace {

// The bytes [offset, offset + width) of `raw`; missing bytes read as NUL.
std::string Slice(std::string_view raw, size_t offset, size_t width) {
  // Starts all NUL so bytes past the record keep that value; e.g. a 10-byte raw with offset 9 and
  // width 7 gives its last byte then six NULs, and an offset at or past the end gives all NUL.
  std::string out(width, '\0');
  if (offset < raw.size()) {
    size_t n = std::min(width, raw.size() - offset);
    out.replace(0, n, raw.substr(offset, n));
  }
  return out;
}

char CharAt(std::string_view raw, size_t offset) { return offset < raw.size() ? raw[offset] : '\0'; }

// As Slice, into a buffer of its own: every field access decodes numbers here.
template <size_t N>
std::array<char, N> SliceOf(std::string_view raw, size_t offset) {
  std::array<char, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = CharAt(raw, offset + i);
  return out;
}

int16_t IntAt(std::string_view raw, size_t offset) {
  // Each byte comes through CharAt, so a record ending inside the field reads the missing
  // high-order bytes as NUL: one stored byte 05 reads as 5.
  const std::array<char, 2> bytes = SliceOf<2>(raw, offset);
  return CVI(std::string_view(bytes.data(), bytes.size()));
}
int32_t LongAt(std::string_view raw, size_t offset) {
  const std::array<char, 4> bytes = SliceOf<4>(raw, offset);
  return CVL(std::string_view(bytes.data(), bytes.size()));
}

// Decimal digits only; -1 otherwise.
int Digits(std::string_view text) {
  // Empty text and any non-digit, a blank or sign included, give -1; "007" gives 7 and "00A" gives
  // -1.
  if (text.empty()) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Fit(std::string_view text, size_t width, char pad = ' ') {
  // Longer text is cut to width and shorter text padded with pad, e.g. "AB" at width 3 gives "AB
  // ".
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, pad);
  return out;
}

std::string ZeroPadded(int value, int width) {
  char buffer[16];
  // %0*d takes the width from the argument and pads with zeros, so 5 at width 3 gives "005".
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  std::string text(buffer);
  // More digits than width keep only the rightmost characters, e.g. 1234 at width 3 gives "234",
  // so the text never outgrows its slot.
  if (text.size() > static_cast<size_t>(width)) text = text.substr(text.size() - width);
  return text;
}

// MKI yields two bytes, so the record length is unchanged; offset must leave two bytes inside raw.
void PutInt(std::string& raw, size_t offset, int16_t value) { raw.replace(offset, 2, MKI(value)); }

std::string NormalisedRaw(std::string raw, size_t length) {
  // Pads with NUL or cuts to the record length, which keeps the fixed indexes the accessors use,
  // such as raw_[17], in range however long the stored record was.
  raw.resize(length, '\0');
  return raw;
}

}  // namespace

// ---- FileDescriptor ----

FileDescriptor::FileDescriptor(std::string raw) : raw_(NormalisedRaw(std::move(raw), kFileDescriptorLength)) {}

bool FileDescriptor::IsEmpty() const {
  // A default-constructed descriptor is all NUL, so this tells never-filled slots from loaded
  // ones.
  return std::all_of(raw_.begin(), raw_.end(), [](char c) { return c == '\0'; });
}
// Here the file number is three decimal characters, while the table record stores its numbers as
// binary ints.
int FileDescriptor::FileNumber() const { return Digits(std::string_view(raw_).substr(0, 3)); }
int16_t FileDescriptor::KindNumber() const { return IntAt(raw_, 3); }
std::string FileDescriptor::Name() const { return raw_.substr(5, 12); }
bool FileDescriptor::Compressed() const { return raw_[17] == 'Y'; }
bool FileDescriptor::VariableLength() const { return raw_[18] == 'Y'; }
int16_t FileDescriptor::KeyCount() const { return IntAt(raw_, 19); }
int16_t FileDescriptor::PageSize() const { return IntAt(raw_, 21); }
int16_t FileDescriptor::MaxBufferLength() const { return IntAt(raw_, 23); }
int16_t FileDescriptor::RecordLength() const { return IntAt(raw_, 25); }
std::string FileDescriptor::FolderType() const { return raw_.substr(29, 3); }
int16_t FileDescriptor::OpenMode() const { return IntAt(raw_, 32); }
uint8_t FileDescriptor::SpecByte() const { return static_cast<uint8_t>(raw_[34]); }

// ---- KeyDescriptor ----

KeyDescriptor::KeyDescriptor(std::string raw) : raw_(NormalisedRaw(std::move(raw), kKeyDescriptorLength)) {}

std::string KeyDescriptor::Identifier() const { return raw_.substr(0, 7); }
int KeyDescriptor::FileNumber() const { return Digits(std::string_view(raw_).substr(0, 3)); }
int KeyDescriptor::KeyNumber() const { return Digits(std::string_view(raw_).substr(3, 2)); }
int KeyDescriptor::SegmentNumber() const { return Digits(std::string_view(raw_).substr(5, 2)); }
int16_t KeyDescriptor::Int(size_t offset) const { return IntAt(raw_, offset); }

// ---- TableDescriptor ----

TableDescriptor::TableDescriptor(std::string raw) : raw_(NormalisedRaw(std::move(raw), kTableDescriptorLength)) {}

int16_t TableDescriptor::TableNumber() const { return IntAt(raw_, 0); }
int16_t TableDescriptor::FileNumber() const { return IntAt(raw_, 2); }
int16_t TableDescriptor::KindNumber() const { return IntAt(raw_, 4); }
int16_t TableDescriptor::ParentTable() const { return IntAt(raw_, 38); }
int16_t TableDescriptor::RecordLength() const { return IntAt(raw_, 44); }
int TableDescriptor::KeyFlags() const {
  // A decimal number in two characters, read the way a numeric conversion reads it.
  return static_cast<int>(LeadingNumber(raw_.substr(46, 2)));
}
bool TableDescriptor::HasVariablePart() const { return raw_[50] == 'Y'; }
int16_t TableDescriptor::MemoNumber() const { return IntAt(raw_, 51); }
bool TableDescriptor::SkipComboCheck() const { return raw_[53] == 'Y'; }

// ---- ComboEntry ----

ComboEntry ComboEntry::Parse(std::string_view record, bool* truncated) {
  ComboEntry entry;
  entry.key = Slice(record, 9, 7);
  entry.code = Slice(record, 16, 20);
  entry.description = Slice(record, 36, 40);
  entry.second_description = Slice(record, 76, 40);
  entry.field_type = IntAt(record, 116);
  // The flag byte is '0' when a list follows and '1' otherwise, as EncodeComboRecord writes it;
  // any other byte counts as no list.
  entry.has_value_list = CharAt(record, 118) == '0';
  // A record shorter than the 123-byte header is reported truncated even when it has no list.
  bool cut = record.size() < 123;
  if (entry.has_value_list) {
    // The list starts at byte 123 and the long at 119 gives its length; a negative length reads as
    // empty. E.g. a 133-byte record declaring 20 has 10 bytes available, so value_list keeps those
    // 10 and truncated is set.
    int32_t declared = LongAt(record, 119);
    size_t available = record.size() > 123 ? record.size() - 123 : 0;
    size_t wanted = declared > 0 ? static_cast<size_t>(declared) : 0;
    if (wanted > available) cut = true;
    entry.value_list = std::string(record.substr(std::min(record.size(), size_t{123}), std::min(wanted, available)));
  }
  // truncated may be null when the caller has no use for the flag.
  if (truncated) *truncated = cut;
  return entry;
}

// ---- FieldDescriptorInfo ----

FieldDescriptorInfo FieldDescriptorInfo::Parse(std::string_view bytes) {
  FieldDescriptorInfo field;
  field.module_mask = static_cast<uint8_t>(CharAt(bytes, 0));
  field.progressive = IntAt(bytes, 1);
  field.stored_type = static_cast<uint8_t>(CharAt(bytes, 3));
  field.type = NormalisedFieldType(field.stored_type);
  field.length = static_cast<uint8_t>(CharAt(bytes, 4));
  field.decimals = static_cast<uint8_t>(CharAt(bytes, 5));
  // Offsets above 16,383 double into the sign bit; the stored value is unsigned.
  field.offset = static_cast<uint16_t>(IntAt(bytes, 6)) / 2;
  return field;
}

int16_t NormalisedFieldType(int stored_type) {
  // The checks run from the highest base down so each stored type loses only its own base: 250
  // gives 50, 150 gives 50, 75 gives 25, 50, 100 and 200 give 0, and types below 50 pass through.
  if (stored_type == 50 || stored_type == 100 || stored_type == 200) return 0;
  if (stored_type > 200) return static_cast<int16_t>(stored_type - 200);
  if (stored_type > 100) return static_cast<int16_t>(stored_type - 100);
  if (stored_type > 50) return static_cast<int16_t>(stored_type - 50);
  return static_cast<int16_t>(stored_type);
}

// E.g. 3 keeps 2 places and 1 keeps none; 0 or a negative value also gives 0.
int DecimalPlaces(int decimals) { return decimals > 0 ? decimals - 1 : 0; }

// ---- Encoders ----

std::string EncodeFileDescriptor(const FileSpec& spec) {
  std::string raw(kFileDescriptorLength, '\0');
  raw.replace(0, 3, ZeroPadded(spec.number, 3));
  PutInt(raw, 3, spec.kind);
  raw.replace(5, 12, Fit(spec.name, 12));
  raw[17] = spec.compressed ? 'Y' : 'N';
  raw[18] = spec.variable_length ? 'Y' : 'N';
  PutInt(raw, 19, spec.key_count);
  PutInt(raw, 21, spec.page_size);
  // A zero max buffer length falls back to the record length, so the field is 0 only when both
  // are.
  PutInt(raw, 23, spec.max_buffer_length != 0 ? spec.max_buffer_length : spec.record_length);
  PutInt(raw, 25, spec.record_length);
  raw.replace(29, 3, Fit(spec.folder_type, 3));
  PutInt(raw, 32, spec.open_mode);
  raw[34] = static_cast<char>(spec.spec_byte);
  // Bytes 27-28 and 37 stay NUL, while 35 and 36 are blanks.
  raw[35] = ' ';
  raw[36] = ' ';
  return raw;
}

std::string EncodeKeyHeader(int file, int key, int16_t segment_count, int16_t total_length) {
  std::string raw(kKeyDescriptorLength, '\0');
  // Segment "00" in the identifier marks a header, which IsHeader tests; segments therefore take
  // numbers from 1, since 0 would read back as a header.
  raw.replace(0, 7, ZeroPadded(file, 3) + ZeroPadded(key, 2) + "00");
  PutInt(raw, 7, segment_count);
  PutInt(raw, 9, total_length);
  return raw;
}

std::string EncodeKeySegment(int file, int key, int segment, const KeySegmentSpec& spec) {
  std::string raw(kKeyDescriptorLength, '\0');
  raw.replace(0, 7, ZeroPadded(file, 3) + ZeroPadded(key, 2) + ZeroPadded(segment, 2));
  PutInt(raw, 7, spec.position);
  PutInt(raw, 9, spec.length);
  PutInt(raw, 11, spec.flags);
  PutInt(raw, 13, spec.extended_type);
  return raw;
}

std::string EncodeTableDescriptor(const TableSpec& spec) {
  std::string raw(kTableDescriptorLength, '\0');
  PutInt(raw, 0, spec.number);
  PutInt(raw, 2, spec.file);
  PutInt(raw, 4, spec.kind);
  PutInt(raw, 38, spec.parent);
  PutInt(raw, 44, spec.record_length);
  // Clamped to 0..99 to fit two digits, so 150 is stored as "99" and -3 as "00"; KeyFlags reads it
  // back through LeadingNumber.
  raw.replace(46, 2, ZeroPadded(std::clamp(spec.key_flags, 0, 99), 2));
  raw[50] = spec.variable_part ? 'Y' : 'N';
  raw[53] = spec.skip_combo ? 'Y' : 'N';
  return raw;
}

std::string EncodeFieldDescriptor(int16_t progressive, const FieldSpec& spec) {
  std::string raw(kFieldDescriptorLength, '\0');
  raw[0] = static_cast<char>(spec.module_mask);
  PutInt(raw, 1, progressive);
  raw[3] = static_cast<char>(spec.type);
  raw[4] = static_cast<char>(spec.length);
  raw[5] = static_cast<char>(spec.decimals);
  // The offset is stored doubled in 16 bits: 20000 becomes 40000, whose int16 form is negative,
  // and the reader's unsigned cast turns it back into 20000.
  PutInt(raw, 6, static_cast<int16_t>(static_cast<uint16_t>(spec.offset * 2)));
  return raw;
}

// Four digits of table then three of progressive: table 12 and progressive 5 give "0012005", and
// larger numbers keep their rightmost digits.
std::string ComboKey(int table, int progressive) { return ZeroPadded(table, 4) + ZeroPadded(progressive, 3); }

std::string EncodeComboRecord(const ComboSpec& spec) {
  std::string raw(123, '\0');
  // The nine bytes before the key are blanks; ComboEntry::Parse reads nothing from them.
  raw.replace(0, 9, std::string(9, ' '));
  raw.replace(9, 7, ComboKey(spec.table, spec.progressive));
  raw.replace(16, 20, Fit(spec.code, 20));
  raw.replace(36, 40, Fit(spec.description, 40));
  raw.replace(76, 40, Fit(spec.second_description, 40));
  PutInt(raw, 116, spec.field_type);
  raw[118] = spec.has_value_list ? '0' : '1';
  std::string list;
  if (spec.has_value_list)
    for (const std::string& v : spec.values) list += v;
  raw.replace(119, 4, MKL(static_cast<int32_t>(list.size())));
  return raw + list;
}

}  // namespace archive
