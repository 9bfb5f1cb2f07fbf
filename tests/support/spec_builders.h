// Short builders of dictionary descriptors for test dictionaries.
#pragma once

#include <cstdint>
#include <string>

#include "archive/dictionary_records.h"

namespace testsupport {

// A key segment; `more` marks it followed by another segment of the same key.
archive::KeySegmentSpec Segment(int16_t position, int16_t length, bool more, int16_t flags = 0);
archive::FileSpec File(int number, const std::string& name, int16_t record_length, int16_t keys = 1);
archive::TableSpec Table(int16_t number, int16_t file, int16_t parent, int16_t length, int flags);
archive::FieldSpec Field(uint8_t type, uint8_t length, int32_t offset, uint8_t decimals = 0, uint8_t mask = 31);

}  // namespace testsupport
