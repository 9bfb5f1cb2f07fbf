// Record keys: key layouts from the key descriptors, the parts of a key value, the
// parent key of the current table, and reading the current table's record by the key
// the registry composes.
//
// Key descriptor identifiers are 7 characters: file number (3 digits), key number
// (2 digits, from 1) and segment number (2 digits, "00" for the key header). A key value
// is its segments' bytes concatenated in segment order. Of a key value of key k of the
// current table: the first part is its first segment's length of bytes; the custom part
// follows for segment 02's length, only when the table's key flags have 2; the parent
// part is both together; the movement part is the last segment of key 1, taken from the
// right end of the value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace archive {

// Length of the last segment of key 1 of the table's file and the number of segments of
// key 1. Each result is left as it was when its descriptor is missing.
void KeyOneLayout(int16_t table, int16_t& last_segment_length, int16_t& segment_count);

// The parent part of a key value of key k of the current table. Without a segment 01
// descriptor the whole value is its own parent part.
std::string ParentPart(std::string_view key_value, int16_t key);

// The movement part: the last (length of the last segment of key 1) bytes of the value.
std::string MovementPart(std::string_view key_value);

// The current record's bytes at every segment of key k of the current table's file,
// concatenated in segment-list order.
std::string KeyValueOf(int16_t key);
// The current record's bytes at segment "0101" of the current table's file.
std::string FirstSegmentValue();

// The current table's parent key: with p its parent table, KeyPadre of p, then KeyCustom
// of p when p's key flags have 2, then KeyMov of p when they have 4. Empty without a
// parent (or when the parent has no record set).
std::string ParentFullKey();

// Reads the current table's record by key k with RecordKey(k). When the record set
// already holds a position nothing is read (isNew false, status 0). A failed read, or a
// key back that differs from the wanted key padded with NUL bytes to the key length,
// prepares a new record (ClearChanged, ClearRecordPosition, InitNewRecord) and sets
// isNew. Otherwise the change flag is cleared and the position stored. Returns the
// read's status.
int16_t ReadByRecordKey(int16_t key, bool& isNew);

}  // namespace archive
