/*
 * Turns an extended-read descriptor into an ExtendedRequest, tests one record against its filter,
 * and appends one record's extracted fields to a reply batch. Reader walks the little-endian
 * descriptor with a bounds check on every read, so a descriptor that ends early answers 62 instead
 * of reading past the buffer. A filter term passes both operands through EncodeField and then
 * compares them bytewise with memcmp. PassesFilter and AppendExtracted read only the request that
 * ParseExtendedRequest built.
 */
#include "recman/extended.h"

#include <cstring>

#include "recman/codes.h"

namespace recman {
namespace {

// Flag bits of the comparison byte; the low five bits (mask 0x1F) carry the comparison code
// itself.
constexpr uint8_t kWithAlternateSequence = 32;
constexpr uint8_t kWithField = 64;
constexpr uint8_t kNoCase = 128;

// A cursor over a byte range: a read that needs more bytes than remain returns false and leaves
// the cursor where it was, e.g. U16 with at_ 9 and size_ 10.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U8(uint8_t* v) {
    if (at_ + 1 > size_) return false;
    *v = data_[at_++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (at_ + 2 > size_) return false;
    *v = static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  bool Bytes(size_t n, std::string* v) {
    if (at_ + n > size_) return false;
    v->assign(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// order is the sign of left minus right, so code 2 (>) holds when the record's field sorts after
// the value; codes outside 1 to 6 are false.
bool Compare(int comparison, int order) {
  switch (comparison) {
    case 1:
      return order == 0;
    case 2:
      return order > 0;
    case 3:
      return order < 0;
    case 4:
      return order != 0;
    case 5:
      return order >= 0;
    case 6:
      return order <= 0;
    default:
      return false;
  }
}

bool EvaluateTerm(const FilterTerm& term, const CollatingTable* sequence, std::string_view record) {
  // A field that runs past the record makes the term false, e.g. offset 8 and length 4 on a
  // 10-byte record.
  if (static_cast<size_t>(term.offset) + term.length > record.size()) return false;
  const uint8_t* left = reinterpret_cast<const uint8_t*>(record.data()) + term.offset;
  const uint8_t* right;
  if (term.with_field) {
    if (static_cast<size_t>(term.other_offset) + term.length > record.size()) return false;
    right = reinterpret_cast<const uint8_t*>(record.data()) + term.other_offset;
  } else {
    right = reinterpret_cast<const uint8_t*>(term.value.data());
  }
  // The collating table is used only by terms with the +32 flag.
  const CollatingTable* table = term.alternate_sequence ? sequence : nullptr;
  std::string a(term.length, '\0'), b(term.length, '\0');
  EncodeField(term.type, left, term.length, table, term.no_case, false, reinterpret_cast<uint8_t*>(a.data()));
  EncodeField(term.type, right, term.length, table, term.no_case, false, reinterpret_cast<uint8_t*>(b.data()));
  return Compare(term.comparison, std::memcmp(a.data(), b.data(), term.length));
}

}  // namespace

size_t ExtendedRequest::RecordBytes() const {
  // The 6 bytes are the entry header: 2 bytes length and 4 bytes position; fields of 10 and 4
  // bytes give 20.
  size_t bytes = 6;
  for (const ExtractedField& f : fields) bytes += f.length;
  return bytes;
}

int ParseExtendedRequest(const uint8_t* data, size_t size, ExtendedRequest* request) {
  *request = ExtendedRequest();
  if (data == nullptr || size < 4) return status::kDataBufferLength;
  const size_t declared = static_cast<size_t>(data[0] | (data[1] << 8));
  if (declared > size) return status::kDataBufferLength;
  // The declared length counts its own two bytes, so the reader gets declared - 2 bytes; a
  // declared length below 2 leaves it empty, and the signature read then answers 62.
  Reader in(data + 2, declared < 2 ? 0 : declared - 2);
  std::string signature;
  if (!in.Bytes(2, &signature)) return status::kIncorrectDescriptor;
  if (signature == "UC") {
    request->from_current = true;
  } else if (signature != "EG") {
    return status::kIncorrectDescriptor;
  }
  uint16_t max_reject = 0, term_count = 0;
  if (!in.U16(&max_reject) || !in.U16(&term_count)) return status::kIncorrectDescriptor;
  request->max_reject = max_reject == 0 ? kDefaultRejectCount : max_reject;
  // A term count of 0 is accepted: there are no terms, and PassesFilter then passes every record.
  for (int i = 0; i < term_count; ++i) {
    FilterTerm term;
    uint8_t comparison = 0;
    if (!in.U8(&term.type) || !in.U16(&term.length) || !in.U16(&term.offset) || !in.U8(&comparison) ||
        !in.U8(&term.connector)) {
      return status::kIncorrectDescriptor;
    }
    term.alternate_sequence = comparison & kWithAlternateSequence;
    term.with_field = comparison & kWithField;
    term.no_case = comparison & kNoCase;
    term.comparison = comparison & 0x1F;
    if (term.comparison < 1 || term.comparison > 6 || term.length == 0) return status::kIncorrectDescriptor;
    const bool last = i + 1 == term_count;
    // Only the last term may carry connector 0, and every earlier term needs 1 or 2; three terms
    // may carry 2, 1, 0 but not 1, 0, 0.
    if (last != (term.connector == 0) || term.connector > 2) return status::kIncorrectDescriptor;
    if (term.with_field) {
      if (!in.U16(&term.other_offset)) return status::kIncorrectDescriptor;
    } else if (!in.Bytes(term.length, &term.value)) {
      return status::kIncorrectDescriptor;
    }
    request->terms.push_back(std::move(term));
  }
  uint16_t wanted = 0, field_count = 0;
  if (!in.U16(&wanted) || !in.U16(&field_count)) return status::kIncorrectDescriptor;
  if (wanted == 0 || field_count == 0) return status::kIncorrectDescriptor;
  request->records_wanted = wanted;
  for (int i = 0; i < field_count; ++i) {
    ExtractedField field;
    if (!in.U16(&field.length) || !in.U16(&field.offset)) return status::kIncorrectDescriptor;
    request->fields.push_back(field);
  }
  // The extracted bytes of one record must fit the 2-byte length of its batch entry.
  if (request->RecordBytes() > 0xFFFF + 6) return status::kIncorrectDescriptor;
  return status::kSuccess;
}

// The connector sits on the earlier term, and no term is skipped: terms T1 (2), T2 (1), T3 (0)
// give (T1 OR T2) AND T3.
bool PassesFilter(const ExtendedRequest& request, const CollatingTable* sequence, std::string_view record) {
  bool result = true;
  for (size_t i = 0; i < request.terms.size(); ++i) {
    bool term = EvaluateTerm(request.terms[i], sequence, record);
    if (i == 0) {
      result = term;
    } else if (request.terms[i - 1].connector == 1) {
      result = result && term;
    } else {
      result = result || term;
    }
  }
  return result;
}

void AppendExtracted(const ExtendedRequest& request, int64_t pos, std::string_view record, std::string* batch) {
  std::string bytes;
  for (const ExtractedField& f : request.fields) {
    // A field that starts at or past the record's end adds nothing, and substr cuts one that
    // starts inside it, so offset 8 and length 4 on a 10-byte record add 2 bytes.
    if (f.offset >= record.size()) continue;
    bytes.append(record.substr(f.offset, f.length));
  }
  const uint16_t length = static_cast<uint16_t>(bytes.size());
  // The position goes in as the four little-endian bytes of its low 32 bits; the batch's 2-byte
  // record count is not written here.
  const uint32_t position = static_cast<uint32_t>(pos);
  char header[6] = {static_cast<char>(length & 0xFF),           static_cast<char>(length >> 8),
                    static_cast<char>(position & 0xFF),         static_cast<char>((position >> 8) & 0xFF),
                    static_cast<char>((position >> 16) & 0xFF), static_cast<char>(position >> 24)};
  batch->append(header, 6);
  batch->append(bytes);
}

}  // namespace recman
