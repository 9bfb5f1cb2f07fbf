/*
 * Turns a record manager creation specification into a FileSpec, cuts key values out of records,
 * and encodes those values so that plain memcmp order is the key order. ParseFileSpec reads, in
 * order, a 16-byte header, chains of 16-byte segment specifications, and then the collating
 * tables. It also sets each segment's offset_in_key, and KeyValue, IsNullKeyValue and
 * EncodeKeyValue all rely on that offset. EncodeField changes each segment according to its type,
 * and complements the bytes last when the segment is descending.
 */
#include "recman/file_spec.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "recman/codes.h"

namespace recman {
namespace {

// Little-endian: the bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The key type of a segment: the extended type byte when the extended-type flag is set
// or the byte is not 0 (the byte is 0 in every specification that does not mean it),
// else unsigned binary for the binary flag, else string.
uint8_t ResolveType(uint16_t flags, uint8_t extended) {
  // A non-zero extended byte wins even when the flag is not set.
  if ((flags & keyflag::kExtendedType) || extended != 0) return extended;
  if (flags & keyflag::kBinary) return keytype::kUnsignedBinary;
  return keytype::kString;
}

bool IsStringType(uint8_t type) {
  return type == keytype::kString || type == keytype::kLstring || type == keytype::kZstring;
}

uint8_t MapByte(uint8_t c, const CollatingTable* sequence, bool no_case) {
  if (sequence) return (*sequence)[c];
  // A collating table, when given, takes the place of case folding. Without one, 'q' (0x71)
  // becomes 'Q' (0x51).
  if (no_case && c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  return c;
}

void Reverse(const uint8_t* in, size_t length, uint8_t* out) {
  for (size_t i = 0; i < length; ++i) out[i] = in[length - 1 - i];
}

}  // namespace

const Key* FileSpec::FindKey(int number) const {
  int index = KeyIndex(number);
  return index < 0 ? nullptr : &keys[index];
}

int FileSpec::KeyIndex(int number) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

bool ValidTypeLength(uint8_t type, size_t length) {
  // This bound holds for every type. Types that are not listed accept any length from 1 to 255.
  if (length == 0 || length > kMaxKeyLength) return false;
  switch (type) {
    case keytype::kInteger:
      return length == 1 || length == 2 || length == 4 || length == 8;
    case keytype::kAutoIncrement:
      return length == 2 || length == 4 || length == 8;
    case keytype::kFloat:
      return length == 4 || length == 8;
    case keytype::kDate:
    case keytype::kTime:
      return length == 4;
    case keytype::kLogical:
      return length == 1 || length == 2;
    default:
      return true;
  }
}

int ParseFileSpec(const uint8_t* data, size_t size, FileSpec* spec) {
  *spec = FileSpec();
  if (data == nullptr || size < kHeaderSize) return status::kDataBufferLength;
  spec->record_length = U16(data);
  spec->page_size = U16(data + 2);
  const uint16_t key_count = U16(data + 4);
  spec->file_flags = U16(data + 10);
  if (spec->record_length == 0) return status::kInvalidRecordLength;
  // The page size must be a multiple of 512 from 512 to 16384: 4096 passes and 1000 fails.
  if (spec->page_size < 512 || spec->page_size % 512 != 0 || spec->page_size > 16384) {
    return status::kPageSizeError;
  }
  if (key_count > 119) return status::kNumberOfKeys;

  size_t offset = kHeaderSize;
  int sequence_count = 0;
  std::set<int> numbers;
  for (int k = 0; k < key_count; ++k) {
    Key key;
    bool more = true;
    while (more) {
      // Each segment uses 16 bytes, so a key of three segments reads 48 bytes. The bounds are
      // checked before anything is read.
      if (offset + kKeySpecSize > size) return status::kDataBufferLength;
      const uint8_t* p = data + offset;
      offset += kKeySpecSize;
      Segment seg;
      seg.position = U16(p);
      seg.length = U16(p + 2);
      seg.flags = U16(p + 4);
      seg.type = ResolveType(seg.flags, p[10]);
      seg.null_value = p[11];
      seg.sequence = p[15];
      // The offset is the running total of the earlier segment lengths. Segments of 4 and 10 bytes
      // get offsets 0 and 4, and the key length becomes 14.
      seg.offset_in_key = key.length;
      if (key.segments.empty()) {
        key.flags = seg.flags;
        // With kKeyNumbers the number comes from byte 14 of the key's first segment; otherwise it
        // is the key's ordinal.
        key.number = (spec->file_flags & fileflag::kKeyNumbers) ? p[14] : k;
      }
      // Positions are 1-based: a 4-byte segment at position 5 covers bytes 4..7 and needs a record
      // length of at least 8.
      if (seg.position == 0 || seg.position - 1 + static_cast<size_t>(seg.length) > spec->record_length) {
        return status::kInvalidKeyPosition;
      }
      if (!ValidTypeLength(seg.type, seg.length)) return status::kInvalidKeyLength;
      if (key.length + static_cast<size_t>(seg.length) > kMaxKeyLength) return status::kInvalidKeyLength;
      if (seg.flags & keyflag::kAlternateSequence) {
        // The number of tables read is one more than the highest index used. A segment using index
        // 2 makes tables 0, 1 and 2 required.
        sequence_count = std::max(sequence_count, seg.sequence + 1);
      }
      key.length = static_cast<uint16_t>(key.length + seg.length);
      // A set kSegmented flag means the next 16 bytes continue this same key.
      more = seg.flags & keyflag::kSegmented;
      key.segments.push_back(seg);
      if (key.segments.size() > kMaxKeyLength) return status::kInvalidKeyLength;
    }
    // A repeated key number rejects the whole specification.
    if (!numbers.insert(key.number).second) return status::kInvalidKeyNumber;
    spec->keys.push_back(std::move(key));
  }
  for (int s = 0; s < sequence_count; ++s) {
    if (offset + kCollatingSequenceSize > size) return status::kDataBufferLength;
    const uint8_t* p = data + offset;
    if (p[0] != kCollatingSequenceSignature) return status::kInvalidCollatingSequence;
    CollatingTable table;
    // Each 265-byte block has its signature at byte 0 and the 256-byte table at bytes 9 to 264.
    std::memcpy(table.data(), p + 9, 256);
    spec->sequences.push_back(table);
    offset += kCollatingSequenceSize;
  }
  // Only the bytes that were read are kept; anything after the last table is dropped.
  spec->bytes.assign(reinterpret_cast<const char*>(data), offset);
  return status::kSuccess;
}

std::string KeyValue(const Key& key, std::string_view record) {
  std::string value(key.length, '\0');
  for (const Segment& seg : key.segments) {
    size_t start = seg.position - 1;
    // A record that is too short, such as a variable-length one, leaves the uncovered part of the
    // key zero.
    if (start >= record.size()) continue;
    size_t n = std::min<size_t>(seg.length, record.size() - start);
    std::memcpy(value.data() + seg.offset_in_key, record.data() + start, n);
  }
  return value;
}

bool IsNullKeyValue(const Key& key, std::string_view value) {
  const bool all = key.flags & keyflag::kNullAll;
  const bool any = key.flags & keyflag::kNullAny;
  if (!all && !any) return false;
  int null_segments = 0;
  for (const Segment& seg : key.segments) {
    bool is_null = true;
    for (size_t i = 0; i < seg.length; ++i) {
      if (static_cast<uint8_t>(value[seg.offset_in_key + i]) != seg.null_value) {
        is_null = false;
        break;
      }
    }
    if (is_null) ++null_segments;
  }
  // When both flags are set, kNullAny decides.
  if (any) return null_segments > 0;
  return null_segments == static_cast<int>(key.segments.size());
}

void EncodeField(uint8_t type, const uint8_t* in, size_t length, const CollatingTable* sequence, bool no_case,
                 bool descending, uint8_t* out) {
  if (length == 0) return;
  // Collating tables and case folding apply only to string types.
  if (!IsStringType(type)) {
    sequence = nullptr;
    no_case = false;
  }
  switch (type) {
    case keytype::kLstring: {
      // The first byte is the length. The characters come out first, then zero padding, then the
      // length last. In a 4-byte field, "AB" gives 'A' 'B' 0 2 and sorts before "ABC" ('A' 'B' 'C'
      // 3).
      size_t n = std::min<size_t>(in[0], length - 1);
      for (size_t i = 0; i < n; ++i) out[i] = MapByte(in[1 + i], sequence, no_case);
      std::memset(out + n, 0, length - 1 - n);
      out[length - 1] = static_cast<uint8_t>(n);
      break;
    }
    case keytype::kZstring: {
      size_t i = 0;
      // Copying stops at the first zero or at the end of the field, and the rest is zero-filled.
      for (; i < length && in[i] != 0; ++i) out[i] = MapByte(in[i], sequence, no_case);
      std::memset(out + i, 0, length - i);
      break;
    }
    case keytype::kInteger:
    case keytype::kAutoIncrement:
      // The value is reversed to big-endian and its sign bit flipped so that negatives sort first.
      // In 2 bytes, -1 (FF FF) becomes 7F FF and 1 (01 00) becomes 80 01.
      Reverse(in, length, out);
      out[0] ^= 0x80;
      break;
    case keytype::kFloat:
      Reverse(in, length, out);
      // For negative values every bit is complemented, so a larger magnitude sorts lower. For
      // positive values the sign bit is set, so they sort above every negative.
      if (out[0] & 0x80) {
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~out[i]);
      } else {
        out[0] ^= 0x80;
      }
      break;
    case keytype::kDate:  // day, month, year (2 bytes): reversed is year, month, day
    case keytype::kTime:  // hundredths, seconds, minutes, hours
    case keytype::kUnsignedBinary:
    case keytype::kLogical:
    case keytype::kBfloat:
      // These are stored little-endian, so reversing puts the most significant byte first.
      Reverse(in, length, out);
      break;
    case keytype::kDecimal:
    case keytype::kMoney: {
      // Packed decimal, sign in the last nibble (0xD or 0xB negative). Encoded as a
      // sign nibble (0 negative, 1 positive) then the digits, complemented when negative.
      const size_t nibbles = length * 2;
      const uint8_t sign = in[length - 1] & 0x0F;
      const bool negative = sign == 0x0D || sign == 0x0B;
      auto digit_at = [&](size_t i) -> uint8_t {
        uint8_t b = in[i / 2];
        uint8_t d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        return d > 9 ? 9 : d;
      };
      auto put = [&](size_t i, uint8_t v) {
        if (i % 2 == 0) {
          out[i / 2] = static_cast<uint8_t>(v << 4);
        } else {
          out[i / 2] = static_cast<uint8_t>(out[i / 2] | v);
        }
      };
      // The sign nibble leaves the output; nibbles above 9 read as 9. Positive 0x12 0x3C becomes
      // 0x11 0x23; negative 0x12 0x3D becomes 0x08 0x76 and sorts below it.
      put(0, negative ? 0 : 1);
      for (size_t i = 0; i + 1 < nibbles; ++i) {
        uint8_t d = digit_at(i);
        put(i + 1, negative ? static_cast<uint8_t>(9 - d) : d);
      }
      break;
    }
    default:  // string, numeric and the rest: byte order
      for (size_t i = 0; i < length; ++i) out[i] = MapByte(in[i], sequence, no_case);
      break;
  }
  // The complement is applied after the type encoding, which reverses the order of any type.
  if (descending) {
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
}

std::string EncodeKeyValue(const FileSpec& spec, const Key& key, std::string_view value) {
  std::string encoded(key.length, '\0');
  // A value shorter than the key encodes as all zero bytes.
  if (value.size() < key.length) return encoded;
  for (const Segment& seg : key.segments) {
    const CollatingTable* sequence = nullptr;
    // A table index past the parsed tables means no table is used.
    if ((seg.flags & keyflag::kAlternateSequence) && seg.sequence < spec.sequences.size()) {
      sequence = &spec.sequences[seg.sequence];
    }
    EncodeField(seg.type, reinterpret_cast<const uint8_t*>(value.data()) + seg.offset_in_key, seg.length, sequence,
                seg.flags & keyflag::kNoCase, seg.flags & keyflag::kDescending,
                reinterpret_cast<uint8_t*>(encoded.data()) + seg.offset_in_key);
  }
  return encoded;
}

}  // namespace recman
