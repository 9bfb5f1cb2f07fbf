/*
 * Cuts key values into the parts the key descriptors define and builds the current table's key
 * from the record sets. FindSegment and KeyOneLayout read segment lengths and positions from the
 * descriptors. ParentPart and MovementPart cut a given value by those lengths. KeyValueOf,
 * FirstSegmentValue and ParentFullKey take the bytes from record sets instead. ReadByRecordKey
 * ties these to the registry, reading with RecordKey and then marking the record as new or storing
 * its position. Every function here works on the registry's current table, so the caller must
 * select it first.
 */
#include "archive/record_keys.h"

#include <algorithm>

#include "archive/dictionary.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"

namespace archive {
namespace {

// The segment `segment` of key `key` of `file`, when the descriptors have it.
bool FindSegment(int file, int key, int segment, KeyDescriptor& found) {
  // Walks the key's descriptors in list order, and the first one with that segment number wins. On
  // a miss, found is left untouched.
  for (const KeyDescriptor& descriptor : KeySegments(file, key)) {
    if (descriptor.SegmentNumber() == segment) {
      found = descriptor;
      return true;
    }
  }
  return false;
}

std::string Cut(std::string_view value, size_t start, size_t length) {
  // substr throws when start is past the end, so that case returns empty instead. A length
  // reaching past the end is clipped by substr.
  if (start >= value.size()) return "";
  return std::string(value.substr(start, length));
}

}  // namespace

void KeyOneLayout(int16_t table, int16_t& last_segment_length, int16_t& segment_count) {
  int file = TableFile(table);
  KeyDescriptor header;
  bool have_header = false;
  // A linear scan over every key header; the first header of key 1 of this file is used.
  for (int i = 0; i < KeyHeaderCount(); ++i) {
    KeyDescriptor candidate;
    if (GetKeyHeader(i, candidate) && candidate.FileNumber() == file && candidate.KeyNumber() == 1) {
      header = candidate;
      have_header = true;
      break;
    }
  }
  if (!have_header) return;
  segment_count = header.SegmentCount();
  KeyDescriptor last;
  // The segment count doubles as the number of the last segment: with 3 segments, segment 3 is
  // looked up.
  if (FindSegment(file, 1, segment_count, last)) last_segment_length = last.Length();
}

std::string ParentPart(std::string_view key_value, int16_t key) {
  int16_t table = CurrentTable();
  int file = TableFile(table);
  KeyDescriptor first;
  if (!FindSegment(file, key, 1, first)) return std::string(key_value);
  // A negative descriptor length is clamped to 0, which gives an empty first part.
  size_t first_length = static_cast<size_t>(std::max<int16_t>(first.Length(), 0));
  std::string part = Cut(key_value, 0, first_length);
  KeyDescriptor custom;
  // The custom part starts right after the first segment. With lengths 6 and 3, "ABCDEF123XYZ"
  // gives "ABCDEF123".
  if ((KeyFlags(table) & 2) != 0 && FindSegment(file, key, 2, custom))
    part += Cut(key_value, first_length, static_cast<size_t>(std::max<int16_t>(custom.Length(), 0)));
  return part;
}

std::string MovementPart(std::string_view key_value) {
  // Starting at 0 means that without a key-1 layout n is 0, so the movement part of a non-empty
  // value is empty.
  int16_t last_length = 0;
  int16_t count = 0;
  KeyOneLayout(CurrentTable(), last_length, count);
  size_t n = static_cast<size_t>(std::max<int16_t>(last_length, 0));
  // With a last-segment length of 4, "ABCDEFGH" gives "EFGH". A value no longer than that is
  // returned whole.
  if (n >= key_value.size()) return std::string(key_value);
  return std::string(key_value.substr(key_value.size() - n));
}

std::string KeyValueOf(int16_t key) {
  ClsRs* record_set = CurrentRecordSet();
  if (record_set == nullptr) return "";
  std::string value;
  for (const KeyDescriptor& segment : KeySegments(TableFile(CurrentTable()), key))
    value += record_set->CampoMemo(static_cast<int16_t>(segment.Position() - 1), segment.Length());
  return value;
}

std::string FirstSegmentValue() {
  ClsRs* record_set = CurrentRecordSet();
  KeyDescriptor first;
  if (record_set == nullptr || !FindSegment(TableFile(CurrentTable()), 1, 1, first)) return "";
  return record_set->CampoMemo(static_cast<int16_t>(first.Position() - 1), first.Length());
}

std::string ParentFullKey() {
  int16_t parent = ParentTable(CurrentTable());
  if (parent <= 0) return "";
  ClsRs* parent_set = FindRecordSet(parent);
  if (parent_set == nullptr) return "";
  // Switches the parent record set to the registry's current buffer, so the parent's key parts
  // come from the same buffer number as the child's.
  parent_set->NumBuffer(CurrentBuffer());
  int flags = KeyFlags(parent);
  std::string key = parent_set->KeyPadre();
  if ((flags & 2) != 0) key += parent_set->KeyCustom();
  if ((flags & 4) != 0) key += parent_set->KeyMov();
  return key;
}

int16_t ReadByRecordKey(int16_t key, bool& isNew) {
  isNew = false;
  int16_t table = CurrentTable();
  if (CurrentRecordSet() == nullptr) return 0;
  if (HasPosition(table)) return 0;
  std::string wanted = RecordKey(key);
  std::string padded = wanted;
  // resize also cuts a wanted key longer than the key length, so only its first key-length bytes
  // take part in the comparison. A negative key length gives an empty padded key.
  padded.resize(static_cast<size_t>(std::max(KeyLength(TableFile(table), key), 0)), '\0');
  std::string position;
  std::string key_back;
  int16_t status = ReadEqual(position, key, wanted, key_back);
  // A nonzero status always starts a new record, even when the returned key matches.
  if (status != 0 || key_back != padded) {
    isNew = true;
    ClearChanged(table);
    ClearRecordPosition(table);
    InitNewRecord(table);
  } else {
    ClearChanged(table);
    SetRecordPosition(table, position);
  }
  return status;
}

}  // namespace archive
