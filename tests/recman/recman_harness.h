// Shared helpers of the record manager tests: creation specifications, a scratch
// folder, and a position block with calls that take and give byte strings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recman/btrcall.h"
#include "recman/codes.h"
#include "support/pg_server.h"

namespace recman_test {

namespace fs = std::filesystem;

// Whether this is the suite's run on the server store (DATMOVE_TEST_RECORD_STORE=
// postgres): every test then gets a fresh schema of its own on the test server
// (store_under_test.cpp). Otherwise the tests use the files.
inline bool OnServer() { return testsupport::TestsOnServerStore(); }

struct SegmentDef {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags = 0;  // key flags; the segmented flag is added between segments
  uint8_t type = 0;    // extended key type
  uint8_t null_value = 0;
};

inline void PutU16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}

inline std::string U16(uint16_t v) {
  std::string s;
  PutU16(&s, v);
  return s;
}

inline std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline uint16_t ReadU16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

inline uint32_t ReadU32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

inline std::string I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
inline std::string I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }

// The "UPPER" collating sequence: every byte to itself, a-z to A-Z.
inline std::string UpperSequence() {
  std::string s;
  s.push_back(static_cast<char>(0xAC));
  s += "UPPER   ";
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i));
  return s;
}

// A creation specification as the record-file layer builds it: header, one 16-byte
// specification per segment (extended type byte, manual key number), then the
// collating sequence when a segment asks for one.
inline std::string MakeSpec(uint16_t record_length, const std::vector<std::vector<SegmentDef>>& keys,
                            uint16_t file_flags = 1024, uint16_t page_size = 4096) {
  std::string s;
  PutU16(&s, record_length);
  PutU16(&s, page_size);
  PutU16(&s, static_cast<uint16_t>(keys.size()));
  s += "    ";
  PutU16(&s, file_flags);
  s.push_back('\0');
  s.push_back('\0');
  PutU16(&s, 0);
  bool sequence = false;
  for (size_t k = 0; k < keys.size(); ++k) {
    for (size_t i = 0; i < keys[k].size(); ++i) {
      const SegmentDef& seg = keys[k][i];
      uint16_t flags = seg.flags;
      if (i + 1 < keys[k].size()) flags |= 0x10;
      if (seg.type != 0) flags |= 0x100;
      if (flags & 0x20) sequence = true;
      PutU16(&s, seg.position);
      PutU16(&s, seg.length);
      PutU16(&s, flags);
      s += std::string(4, '\0');
      s.push_back(static_cast<char>(seg.type));
      s.push_back(static_cast<char>(seg.null_value));
      s += std::string(2, '\0');
      s.push_back(static_cast<char>(k));
      s.push_back('\0');
    }
  }
  if (sequence) s += UpperSequence();
  return s;
}

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "recman-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path();
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A test name from a case's description: letters and digits, the rest '_'.
inline std::string CaseName(const std::string& text) {
  std::string name;
  for (char c : text) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

struct Reply {
  int16_t status = 0;
  std::string data;  // as long as the returned data length
  std::string key;   // the whole key buffer after the call
};

// One position block and calls on it.
class Block {
 public:
  Block() { std::memset(block_, 0, sizeof(block_)); }

  // data: the bytes put into a buffer of `buffer_size` bytes (at least data.size()).
  Reply Call(uint16_t op, const std::string& data, uint32_t buffer_size, const std::string& key, int8_t key_number,
             size_t key_size = 0) {
    std::string buffer = data;
    if (buffer.size() < buffer_size) buffer.resize(buffer_size, '\0');
    uint32_t length = buffer_size;
    std::string key_buffer = key;
    if (key_buffer.size() < key_size) key_buffer.resize(key_size, '\0');
    Reply r;
    r.status =
        BTRCALL(op, block_, buffer.empty() ? nullptr : buffer.data(), &length,
                key_buffer.empty() ? nullptr : key_buffer.data(), static_cast<uint8_t>(key_buffer.size()), key_number);
    r.data = buffer.substr(0, std::min<size_t>(length, buffer.size()));
    r.key = key_buffer;
    return r;
  }

  int16_t Create(const std::string& path, const std::string& spec, int8_t mode = 0) {
    return Call(recman::op::kCreate, spec, static_cast<uint32_t>(spec.size()), path + '\0', mode).status;
  }
  int16_t Open(const std::string& path, int8_t mode = 0) {
    return Call(recman::op::kOpen, "", 0, path + '\0', mode).status;
  }
  int16_t Close() { return Call(recman::op::kClose, "", 0, "", 0).status; }
  Reply Insert(const std::string& record, int8_t key = 0, size_t key_size = 64) {
    return Call(recman::op::kInsert, record, static_cast<uint32_t>(record.size()), "", key, key_size);
  }
  Reply Update(const std::string& record, int8_t key = 0, size_t key_size = 64) {
    return Call(recman::op::kUpdate, record, static_cast<uint32_t>(record.size()), "", key, key_size);
  }
  int16_t Delete() { return Call(recman::op::kDelete, "", 0, "", 0).status; }
  // A keyed get (op may carry a bias or the get-key offset) with the key value given.
  Reply Get(uint16_t op, int8_t key, const std::string& key_value = "", uint32_t buffer = 512, size_t key_size = 64) {
    return Call(op, "", buffer, key_value, key, key_size);
  }
  Reply Position() { return Call(recman::op::kGetPosition, "", 4, "", 0); }
  Reply Direct(uint32_t pos, int8_t key = 0, uint16_t bias = 0, uint32_t buffer = 512) {
    return Call(static_cast<uint16_t>(recman::op::kGetDirect + bias), U32(pos), buffer, "", key, 64);
  }

  uint8_t* raw() { return block_; }

 private:
  uint8_t block_[128];
};

}  // namespace recman_test
