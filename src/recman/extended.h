// The descriptor of the extended reads (Get Next Extended, Get Previous Extended):
// header, filter and extractor, and the batch they answer with.
//
// Descriptor layout (little-endian):
//   2 bytes descriptor length, 2 bytes "UC" (start with the current record) or "EG"
//   (start with the record after it); filter: 2 bytes maximum reject count (0 = 4095),
//   2 bytes number of terms, per term: 1 byte data type, 2 bytes field length, 2 bytes
//   field offset (0-based), 1 byte comparison (1 =, 2 >, 3 <, 4 <>, 5 >=, 6 <=; +32
//   alternate collating sequence, +64 compare with the field at the 2-byte offset that
//   follows instead of a value, +128 case-insensitive), 1 byte connector (0 last term,
//   1 AND, 2 OR), then the value (field length bytes) or the 2-byte field offset;
//   extractor: 2 bytes records wanted, 2 bytes number of fields, per field 2 bytes length
//   and 2 bytes offset.
// Batch: 2 bytes record count, then per record 2 bytes length of the extracted bytes,
//   4 bytes position, the extracted fields back to back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_spec.h"

namespace recman {

constexpr int kDefaultRejectCount = 4095;

struct FilterTerm {
  uint8_t type = 0;
  uint16_t length = 0;
  uint16_t offset = 0;
  uint8_t comparison = 0;  // 1 to 6
  bool alternate_sequence = false;
  bool no_case = false;
  bool with_field = false;
  uint16_t other_offset = 0;  // with_field
  std::string value;          // !with_field
  uint8_t connector = 0;      // to the next term: 1 AND, 2 OR, 0 last
};

struct ExtractedField {
  uint16_t length = 0;
  uint16_t offset = 0;
};

struct ExtendedRequest {
  bool from_current = false;  // "UC"
  int max_reject = kDefaultRejectCount;
  std::vector<FilterTerm> terms;
  int records_wanted = 0;
  std::vector<ExtractedField> fields;

  // Bytes one record takes in the batch, and the largest batch.
  size_t RecordBytes() const;
  size_t MaxReplyBytes() const { return 2 + static_cast<size_t>(records_wanted) * RecordBytes(); }
};

// Reads a descriptor from the first `size` bytes of the data buffer. Returns 0, 22 (the
// buffer is shorter than the descriptor says) or 62 (bad descriptor).
int ParseExtendedRequest(const uint8_t* data, size_t size, ExtendedRequest* request);

// Whether the record passes the filter: terms taken strictly left to right, each
// connector combining the result so far with the next term. A term whose field lies
// beyond the record is false. `sequence` serves the +32 comparisons (nullptr: none).
bool PassesFilter(const ExtendedRequest& request, const CollatingTable* sequence, std::string_view record);

// Appends one record's entry to a batch.
void AppendExtracted(const ExtendedRequest& request, int64_t pos, std::string_view record, std::string* batch);

}  // namespace recman
