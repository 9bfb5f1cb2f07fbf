/*
 * Keeps a registry as a text file in the registry-export format (registry.reg under MachineRoot)
 * and serves reads and writes of single values from an in-memory copy of it. Current() rereads the
 * file's bytes on every call and reparses them only when they differ from the cached bytes:
 * DecodeFile turns them into text, and Parser fills a Registry of keys and values kept in file
 * order. Reads take g_mutex and look up the cache. Writes also take the file lock registry.lock,
 * edit a copy, serialize the whole registry as REGEDIT4 and replace the file atomically before
 * updating the cache. A file that fails to parse is reported in a message box, reads as empty and
 * is never written until its content changes.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// In-memory registry: keys in file order, each with its values in file order.

struct NamedValue {
  std::string name;  // "" is the default value ("@")
  RegValue value;
};

// A key's identity is its hive plus `folded`: FindKey compares only these, so paths that fold
// alike share one Key, and `path` keeps the first spelling for output.
struct Key {
  RegHive hive;
  std::string path;    // below the hive, as first written, "\"-separated
  std::string folded;  // path folded for comparison
  std::vector<NamedValue> values;
};

// Serialize writes keys in vector order, and new keys are appended. A pointer or reference into
// `keys` is valid only until the next key is added or removed.
struct Registry {
  std::vector<Key> keys;
};

struct HiveName {
  RegHive hive;
  const char* full;
  const char* brief;
};
// Reading accepts either the full or the brief name of each hive. Writing uses only the full name.
constexpr HiveName kHives[] = {
    {RegHive::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegHive::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegHive::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegHive::Users, "HKEY_USERS", "HKU"},
};

const char* HiveText(RegHive hive) {
  for (const HiveName& h : kHives) {
    if (h.hive == hive) return h.full;
  }
  // A hive missing from kHives is written as HKEY_LOCAL_MACHINE.
  return "HKEY_LOCAL_MACHINE";
}

// "\"-joined non-empty components of a key path ("/" is part of a name in the registry).
std::string NormalKeyPath(std::string_view path) {
  // Empty components are dropped, so "\Software\\App\" becomes "Software\App". Looping while start
  // <= size makes sure the last component is taken even without a trailing separator.
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

Key* FindKey(Registry& reg, RegHive hive, std::string_view path) {
  // The query is normalized and folded the same way as stored keys, so "Software\\App\" finds a
  // key stored as "Software\App". The search is linear over all keys.
  std::string folded = FoldNameCase(NormalKeyPath(path));
  for (Key& key : reg.keys) {
    if (key.hive == hive && key.folded == folded) return &key;
  }
  return nullptr;
}

Key& FindOrAddKey(Registry& reg, RegHive hive, std::string_view path) {
  if (Key* key = FindKey(reg, hive, path)) return *key;
  // A new key goes at the end. The returned reference is invalidated by a later addition.
  std::string normal = NormalKeyPath(path);
  reg.keys.push_back(Key{hive, normal, FoldNameCase(normal), {}});
  return reg.keys.back();
}

NamedValue* FindValue(Key& key, std::string_view name) {
  for (NamedValue& v : key.values) {
    if (SameNameIgnoringCase(v.name, name)) return &v;
  }
  return nullptr;
}

void SetValue(Key& key, const std::string& name, RegValue value) {
  // An existing value is replaced in place and keeps its position; a new name is appended after
  // the others.
  if (NamedValue* v = FindValue(key, name)) {
    v->value = std::move(value);
  } else {
    key.values.push_back({name, std::move(value)});
  }
}

// ---------------------------------------------------------------------------------
// Reading the export format.

// The file's text as bytes to parse: UTF-16LE (with its mark) becomes UTF-8; a UTF-8
// mark is dropped. `unicode` tells that the text is UTF-8 to be turned into
// Windows-1252 when values are stored.
std::string DecodeFile(const std::string& raw, bool* unicode) {
  *unicode = false;
  // Each UTF-16LE unit is re-encoded as UTF-8. For example the pair D83D DE00 becomes 0x1F600 and
  // is written as F0 9F 98 80. An unpaired surrogate is encoded on its own as three bytes, and an
  // odd final byte is dropped, because the loop needs i + 1 < size.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    *unicode = true;
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
      char32_t unit = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < raw.size()) {
        char32_t low = static_cast<unsigned char>(raw[i + 2]) | (static_cast<unsigned char>(raw[i + 3]) << 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
      } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
      } else if (unit < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
      }
    }
    return out;
  }
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *unicode = true;
    return raw.substr(3);
  }
  // Without a mark, `unicode` stays false here; Parse may still set it for a version 5 file.
  return raw;
}

// Checks lead-byte ranges and the count of continuation bytes only. For example, a lone "\xC3" at
// the end fails because size - i = 1 <= 1 extra byte needed.
bool ValidUtf8(std::string_view text) {
  // A byte string is valid UTF-8 when the conversion to Windows-1252 and back is not
  // needed to tell: decode structurally.
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80                   ? 0
                : (c >= 0xC2 && c <= 0xDF) ? 1
                : (c >= 0xE0 && c <= 0xEF) ? 2
                : (c >= 0xF0 && c <= 0xF4) ? 3
                                           : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Unlike a plain blank trim, this also drops a trailing '\r', so CR LF lines read the same as LF
// lines.
std::string_view Trim(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
  return text.substr(first, last - first);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses decoded export text into a Registry. lines_ are views into text_, so text_ must stay
// unchanged while they are used. unicode_ decides whether names and string data go through
// Utf8ToCp1252.
class Parser {
 public:
  Parser(std::string text, bool unicode) : text_(std::move(text)), unicode_(unicode) {}

  // Fills `reg`; false with the 1-based line of the fault.
  bool Parse(Registry* reg, int* bad_line) {
    SplitLines();
    size_t i = 0;
    while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;  // a blank file is an empty registry
    std::string_view header = Trim(lines_[i]);
    if (header == "Windows Registry Editor Version 5.00") {
      // Version 5 text is Unicode; a file that is not valid UTF-8 was saved as ANSI.
      version5_ = true;
      // A version 5 file without a mark counts as Unicode only when all of its text is valid
      // UTF-8; otherwise its bytes are stored as they are.
      if (!unicode_) unicode_ = ValidUtf8(text_);
    } else if (header != "REGEDIT4") {
      return Fail(bad_line, static_cast<int>(i + 1));
    }
    Key* current = nullptr;
    bool skipping = false;  // inside a "[-key]" deletion section
    for (++i; i < lines_.size(); ++i) {
      int line_no = static_cast<int>(i + 1);
      std::string_view line = Trim(lines_[i]);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        // Any line starting with "[" must end with "]"; the text between them names the key, or
        // names a tree to delete when it starts with "-".
        if (line.back() != ']') return Fail(bad_line, line_no);
        std::string_view inside = line.substr(1, line.size() - 2);
        bool remove = !inside.empty() && inside[0] == '-';
        if (remove) inside.remove_prefix(1);
        RegHive hive;
        std::string path;
        if (!SplitKeyName(inside, &hive, &path)) return Fail(bad_line, line_no);
        if (remove) {
          RemoveTree(reg, hive, path);
          current = nullptr;
          skipping = true;
        } else {
          current = &FindOrAddKey(*reg, hive, path);
          skipping = false;
        }
        continue;
      }
      // A value line is an error before the first key header. Inside a "[-key]" section it is
      // still parsed, so malformed data still fails, but it is then discarded.
      if (current == nullptr && !skipping) return Fail(bad_line, line_no);
      std::string name;
      std::string_view rest;
      if (line[0] == '@') {
        rest = line.substr(1);
      } else if (line[0] == '"') {
        size_t end;
        if (!ReadQuoted(line, 0, &name, &end)) return Fail(bad_line, line_no);
        rest = line.substr(end);
      } else {
        return Fail(bad_line, line_no);
      }
      rest = Trim(rest);
      if (rest.empty() || rest[0] != '=') return Fail(bad_line, line_no);
      rest = Trim(rest.substr(1));
      std::string data(rest);
      // Hex data may go on over lines ending in "\".
      while (!data.empty() && data.back() == '\\' && data.compare(0, 3, "hex") == 0) {
        data.pop_back();
        if (++i >= lines_.size()) return Fail(bad_line, line_no);
        data += std::string(Trim(lines_[i]));
      }
      std::optional<RegValue> value;
      bool remove_value = false;
      if (!ParseData(data, &value, &remove_value)) return Fail(bad_line, line_no);
      if (skipping) continue;
      if (remove_value) {
        // Data "-" deletes the named value, whatever its case, from the current key; a missing
        // value is not an error.
        std::erase_if(current->values, [&](const NamedValue& v) { return SameNameIgnoringCase(v.name, name); });
      } else {
        SetValue(*current, name, std::move(*value));
      }
    }
    return true;
  }

 private:
  static bool Fail(int* bad_line, int line) {
    *bad_line = line;
    return false;
  }

  void SplitLines() {
    // Looping while start <= size yields a final empty view after a trailing newline. The '\r' of
    // CR LF lines stays in the view until Trim drops it.
    size_t start = 0;
    while (start <= text_.size()) {
      size_t nl = text_.find('\n', start);
      if (nl == std::string::npos) nl = text_.size();
      lines_.emplace_back(text_.data() + start, nl - start);
      start = nl + 1;
    }
  }

  static bool SplitKeyName(std::string_view name, RegHive* hive, std::string* path) {
    // "HKCU" alone gives CurrentUser with an empty path; "HKEY_CURRENT_USER\Software\\X" gives
    // "Software\X". An unknown root name fails the whole line.
    size_t slash = name.find('\\');
    std::string_view root = name.substr(0, slash);
    for (const HiveName& h : kHives) {
      if (SameNameIgnoringCase(root, h.full) || SameNameIgnoringCase(root, h.brief)) {
        *hive = h.hive;
        *path = NormalKeyPath(slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1));
        return true;
      }
    }
    return false;
  }

  static void RemoveTree(Registry* reg, RegHive hive, const std::string& path) {
    std::string folded = FoldNameCase(NormalKeyPath(path));
    // Removes the key and its descendants. The '\\' check keeps "Soft" from removing "Software"
    // while still removing "Soft\X".
    std::erase_if(reg->keys, [&](const Key& key) {
      return key.hive == hive && (key.folded == folded || (key.folded.size() > folded.size() &&
                                                           key.folded.compare(0, folded.size(), folded) == 0 &&
                                                           key.folded[folded.size()] == '\\'));
    });
  }

  // Text of the file as the registry's ANSI bytes.
  std::string Ansi(std::string_view text) const { return unicode_ ? Utf8ToCp1252(text) : std::string(text); }

  // A "..." string with \\ and \" escapes starting at text[at]; `end` is past the quote.
  bool ReadQuoted(std::string_view text, size_t at, std::string* out, size_t* end) const {
    std::string raw;
    size_t i = at + 1;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
        raw.push_back(text[++i]);
      } else if (c == '"') {
        *out = Ansi(raw);
        *end = i + 1;
        return true;
      } else {
        raw.push_back(c);
      }
    }
    return false;
  }

  bool ParseData(std::string_view data, std::optional<RegValue>* value, bool* remove) const {
    // Returns false on any malformed data. On success it sets either `remove` (data "-") or
    // `value`, never both.
    if (data == "-") {
      *remove = true;
      return true;
    }
    RegValue v;
    if (!data.empty() && data[0] == '"') {
      size_t end;
      // Text after the closing quote makes the line invalid. The stored bytes end with a NUL,
      // which WritableAsText and RegistryWriteString expect.
      if (!ReadQuoted(data, 0, &v.bytes, &end) || !Trim(data.substr(end)).empty()) return false;
      v.type = RegType::String;
      v.bytes.push_back('\0');
      *value = std::move(v);
      return true;
    }
    if (data.compare(0, 6, "dword:") == 0) {
      std::string_view digits = Trim(data.substr(6));
      // Between 1 and 8 hex digits, stored little-endian: "dword:0000012c" is 300, stored as 2c 01
      // 00 00.
      if (digits.empty() || digits.size() > 8) return false;
      uint32_t number = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return false;
        number = number << 4 | static_cast<uint32_t>(d);
      }
      v.type = RegType::Dword;
      for (int k = 0; k < 4; ++k) v.bytes.push_back(static_cast<char>((number >> (8 * k)) & 0xFF));
      *value = std::move(v);
      return true;
    }
    if (data.compare(0, 3, "hex") != 0) return false;
    std::string_view rest = data.substr(3);
    uint32_t type = static_cast<uint32_t>(RegType::Binary);
    if (!rest.empty() && rest[0] == '(') {
      size_t close = rest.find(')');
      // close == 1 means empty parentheses and close > 9 means more than 8 digits; either fails,
      // because the type must fit in 32 bits.
      if (close == std::string_view::npos || close == 1 || close > 9) return false;
      type = 0;
      for (char c : rest.substr(1, close - 1)) {
        int d = HexDigit(c);
        if (d < 0) return false;
        type = type << 4 | static_cast<uint32_t>(d);
      }
      rest = rest.substr(close + 1);
    }
    if (rest.empty() || rest[0] != ':') return false;
    rest = rest.substr(1);
    size_t start = 0;
    // Each byte is one or two hex digits, with blanks around it allowed. A single trailing comma
    // is accepted, but an empty item elsewhere ("01,,02") fails. "hex:" with nothing after it
    // gives empty data.
    while (start < rest.size()) {
      size_t comma = rest.find(',', start);
      if (comma == std::string_view::npos) comma = rest.size();
      std::string_view byte = Trim(rest.substr(start, comma - start));
      if (byte.empty() && comma == rest.size()) break;  // a trailing comma
      if (byte.empty() || byte.size() > 2) return false;
      int value_of = 0;
      for (char c : byte) {
        int d = HexDigit(c);
        if (d < 0) return false;
        value_of = value_of << 4 | d;
      }
      v.bytes.push_back(static_cast<char>(value_of));
      start = comma + 1;
    }
    v.type = static_cast<RegType>(type);
    // Only for version 5 files, and only for the three string types, so binary data that happens
    // to look like UTF-16 is kept as given.
    if (version5_ && IsStringType(v.type) && LooksUtf16(v.bytes)) v.bytes = FromUtf16(v.bytes);
    *value = std::move(v);
    return true;
  }

  static bool IsStringType(RegType type) {
    return type == RegType::String || type == RegType::ExpandString || type == RegType::MultiString;
  }

  // Version 5 writes string data given in hex as UTF-16LE. Such data (even length,
  // every second byte zero) is turned into ANSI; any other bytes are kept as given.
  static bool LooksUtf16(const std::string& bytes) {
    // "41 00 42 00 00 00" qualifies and FromUtf16 gives "AB\0". A character above 0xFF has a
    // non-zero high byte, so that data is kept raw.
    if (bytes.empty() || bytes.size() % 2 != 0) return false;
    for (size_t k = 1; k < bytes.size(); k += 2) {
      if (bytes[k] != '\0') return false;
    }
    return true;
  }

  static std::string FromUtf16(const std::string& bytes) {
    std::string latin;
    for (size_t k = 0; k < bytes.size(); k += 2) {
      unsigned char c = static_cast<unsigned char>(bytes[k]);
      // Only the low byte of each unit is kept; 0x80–0x9F become '?'.
      if (c >= 0x80 && c <= 0x9F) {
        latin.push_back('?');  // C1 controls have no place in a string
      } else {
        latin.push_back(static_cast<char>(c));
      }
    }
    return latin;
  }

  std::string text_;
  bool unicode_;
  // Set by Parse from the header before any value is parsed, and read by ParseData.
  bool version5_ = false;
  std::vector<std::string_view> lines_;
};

// ---------------------------------------------------------------------------------
// Writing the export format. The file is written as "REGEDIT4": its text is ANSI, the
// program's own byte encoding, so every value is kept byte for byte.

std::string Quote(const std::string& text) {
  // Escapes exactly what ReadQuoted unescapes, so names and values read back unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A string value written as "text" reads back identical.
bool WritableAsText(const RegValue& value) {
  // Needs exactly one NUL, at the end, and no CR or LF, since the reader is line-based and stops a
  // string at its closing quote. Any other string value is written in hex form.
  if (value.type != RegType::String || value.bytes.empty() || value.bytes.back() != '\0') return false;
  for (size_t k = 0; k + 1 < value.bytes.size(); ++k) {
    char c = value.bytes[k];
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}

std::string Serialize(const Registry& reg) {
  // Every line ends in CR LF, and a blank line comes before each key header. A key with an empty
  // path is written as the bare hive name.
  std::string out = "REGEDIT4\r\n";
  for (const Key& key : reg.keys) {
    out += "\r\n[";
    out += HiveText(key.hive);
    if (!key.path.empty()) out += "\\" + key.path;
    out += "]\r\n";
    for (const NamedValue& v : key.values) {
      std::string line = v.name.empty() ? "@" : Quote(v.name);
      line += '=';
      if (WritableAsText(v.value)) {
        line += Quote(v.value.bytes.substr(0, v.value.bytes.size() - 1));
      } else if (v.value.type == RegType::Dword && v.value.bytes.size() == 4) {
        uint32_t number = 0;
        // Rebuilds the number from its little-endian bytes: 2c 01 00 00 is written as
        // dword:0000012c.
        for (int k = 3; k >= 0; --k) number = number << 8 | static_cast<unsigned char>(v.value.bytes[k]);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        line += digits;
      } else {
        uint32_t type = static_cast<uint32_t>(v.value.type);
        char prefix[24];
        // Binary data gets the bare "hex:" prefix; every other type writes its number in hex, e.g.
        // "hex(2):".
        if (type == static_cast<uint32_t>(RegType::Binary)) {
          std::snprintf(prefix, sizeof prefix, "hex:");
        } else {
          std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
        }
        line += prefix;
        size_t column = line.size();
        for (size_t k = 0; k < v.value.bytes.size(); ++k) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(v.value.bytes[k]));
          line += byte;
          column += 2;
          if (k + 1 < v.value.bytes.size()) {
            line += ',';
            ++column;
            // Once the line passes column 76 after a comma, it goes on after "\\\r\n  ". The
            // reader's continuation rule joins it back, and its Trim drops the two blanks. The
            // column counts from the start of the line, name included.
            if (column > 76) {
              line += "\\\r\n  ";
              column = 2;
            }
          }
        }
      }
      out += line + "\r\n";
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------
// The loaded file, reread whenever its content differs from what was parsed.

struct Cache {
  std::string path;
  // Compared with each fresh read to decide whether to reparse. Write sets it to the text it
  // wrote, so its own write causes no reparse.
  std::optional<std::string> raw;  // the file's bytes as last read; nothing when missing
  bool loaded = false;
  // Set when the current bytes failed to parse. Write then refuses to write, and reads see an
  // empty registry.
  bool broken = false;
  Registry reg;
};

// Serializes access to the cache within this process; WriteLock orders updates between processes.
std::mutex g_mutex;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::filesystem::path RegistryFile() {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(MachineRoot() / "registry.reg", ec);
  // If the path cannot be made absolute, the relative path is used.
  return ec ? MachineRoot() / "registry.reg" : file;
}

// Brings the cache up to the file. A file that cannot be parsed is reported once per
// content and reads as empty.
Cache& Current() {
  Cache& cache = TheCache();
  std::string path = RegistryFile().string();
  std::optional<std::string> raw = ReadWholeFile(path);
  // The path is compared too, so a change of MachineRoot forces a reload even when the bytes
  // match.
  if (cache.loaded && cache.path == path && cache.raw == raw) return cache;
  cache.path = path;
  cache.raw = raw;
  cache.loaded = true;
  cache.broken = false;
  cache.reg = Registry{};
  // A missing file is an empty registry, not a broken one, so the first write creates it.
  if (!raw) return cache;
  bool unicode = false;
  std::string text = DecodeFile(*raw, &unicode);
  Registry parsed;
  int bad_line = 0;
  if (Parser(std::move(text), unicode).Parse(&parsed, &bad_line)) {
    cache.reg = std::move(parsed);
  } else {
    cache.broken = true;
    // Shown only when the bytes change, because `raw` is cached even for a broken file.
    MessageBox(
        "Errore nel file del registro " + path + " alla riga " + std::to_string(bad_line) + ": il file viene ignorato",
        "DATMOVE", kMbOk | kMbIconWarning);
  }
  return cache;
}

// Holds the registry's write lock (a lock file beside it) for one update.
class WriteLock {
 public:
  WriteLock() {
    std::error_code ec;
    std::filesystem::create_directories(MachineRoot(), ec);
    fd_ = ::open((MachineRoot() / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Blocks until another process releases the lock. If the lock file cannot be opened, the
    // update goes on without it. Closing the descriptor in the destructor releases the lock.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

bool Write(RegHive hive, const std::string& subkey, const std::string& name, RegValue value) {
  // Order matters: the mutex, then the file lock, then Current(), so the copy being edited
  // includes any update another process finished before the lock was taken.
  std::lock_guard<std::mutex> guard(g_mutex);
  WriteLock lock;
  Cache& cache = Current();
  if (cache.broken) return false;  // never overwrite a file the user has to repair
  // The change is made on a copy, so a failed file write leaves the cache matching the file on
  // disk.
  Registry updated = cache.reg;
  SetValue(FindOrAddKey(updated, hive, subkey), name, std::move(value));
  std::string text = Serialize(updated);
  if (!WriteFileAtomic(cache.path, text)) return false;
  cache.reg = std::move(updated);
  cache.raw = std::move(text);
  return true;
}

}  // namespace

std::optional<RegValue> RegistryRead(RegHive hive, const std::string& subkey, const std::string& name) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Cache& cache = Current();
  Key* key = FindKey(cache.reg, hive, subkey);
  if (key == nullptr) return std::nullopt;
  NamedValue* value = FindValue(*key, name);
  if (value == nullptr) return std::nullopt;
  // Returns a copy. Nothing is returned for a missing key or value, and also while the file is
  // broken, because its registry is empty.
  return value->value;
}

bool RegistryWriteString(RegHive hive, const std::string& subkey, const std::string& name, const std::string& value) {
  // The terminating NUL matches what ParseData stores for quoted strings, so the value is written
  // back as quoted text.
  return Write(hive, subkey, name, RegValue{RegType::String, value + std::string(1, '\0')});
}

bool RegistryWriteDword(RegHive hive, const std::string& subkey, const std::string& name, uint32_t value) {
  std::string bytes;
  // Little-endian, the same as the dword parser: 300 becomes 2c 01 00 00.
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  return Write(hive, subkey, name, RegValue{RegType::Dword, bytes});
}

std::filesystem::path RegistryFilePath() { return RegistryFile(); }

size_t RegistryValueCount(RegHive hive, const std::string& subkey) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Cache& cache = Current();
  const Key* key = FindKey(cache.reg, hive, subkey);
  // A missing key counts as 0 values.
  return key == nullptr ? 0 : key->values.size();
}

std::string DefaultPrinterName() {
  std::optional<RegValue> device = RegistryRead(RegHive::CurrentUser, kDefaultPrinterKey, kDefaultPrinterValue);
  if (!device) return {};
  // Any type other than the two text types yields an empty name.
  if (device->type != RegType::String && device->type != RegType::ExpandString) return {};
  std::string text = device->bytes;
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  // The name is the text before the first NUL and then before the first comma: "P1,driver,port"
  // gives "P1".
  size_t comma = text.find(',');
  if (comma != std::string::npos) text.resize(comma);
  return text;
}

}  // namespace platform
