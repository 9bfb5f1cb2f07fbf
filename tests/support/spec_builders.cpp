/*
 * Fills dictionary descriptor structs for test dictionaries with fixed defaults, so a test names
 * only the values that matter. File specs get a 4096-byte page, folder type "ARC" and a maximum
 * buffer as long as the record. Key segments fold the continuation mark into their flags, and
 * their extended type is always 0.
 */
#include "support/spec_builders.h"

namespace testsupport {

archive::KeySegmentSpec Segment(int16_t position, int16_t length, bool more, int16_t flags) {
  archive::KeySegmentSpec spec;
  spec.position = position;
  spec.length = length;
  // Bit 0x10 marks a segment that another segment of the same key follows: flags 1 with `more`
  // give 0x11, and flags 1 without it stay 1.
  spec.flags = static_cast<int16_t>(flags | (more ? 0x10 : 0));
  spec.extended_type = 0;
  return spec;
}

archive::FileSpec File(int number, const std::string& name, int16_t record_length, int16_t keys) {
  archive::FileSpec spec;
  spec.number = number;
  spec.name = name;
  spec.record_length = record_length;
  spec.max_buffer_length = record_length;
  spec.key_count = keys;
  spec.page_size = 4096;
  spec.folder_type = "ARC";
  return spec;
}

archive::TableSpec Table(int16_t number, int16_t file, int16_t parent, int16_t length, int flags) {
  archive::TableSpec spec;
  spec.number = number;
  spec.file = file;
  spec.parent = parent;
  spec.record_length = length;
  spec.key_flags = flags;
  return spec;
}

archive::FieldSpec Field(uint8_t type, uint8_t length, int32_t offset, uint8_t decimals, uint8_t mask) {
  archive::FieldSpec spec;
  spec.type = type;
  spec.length = length;
  spec.offset = offset;
  spec.decimals = decimals;
  spec.module_mask = mask;
  return spec;
}

}  // namespace testsupport
