/*
 * Parses the text of a dictionary source into a DictionarySource and returns its errors sorted by
 * line. ReadDictionarySource reads a file and hands the text to ParseDictionarySource, which runs
 * a one-use Parser. The Parser converts the text to CP1252, splits it into lines, splits each line
 * into words with SplitSourceLine, sorts those words into keyword, positional words and options,
 * and dispatches the line to a per-statement method that validates it and appends a record. Once
 * every line is read, Resolve cross-checks set, keys, fields and value lists, encodes each value
 * word, and sorts every list by number. Across lines the Parser keeps the first valid set line,
 * whether any set line was seen, and the source line of every value word.
 */
#include "dictionary_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "archive/encodings.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tools {
namespace {

// Folder types a file line may give as its third word, compared exactly and case-sensitively.
constexpr const char* kFolderTypes[] = {"PRG", "TAB", "ARC", "TMP", "DB_", "OLD", "IVA", "FCA",
                                        "403", "503", "603", "404", "504", "604", "ISA"};
// Field type codes a field line may use; EncodeValue reads 6 and 9 as integers, 7, 8 and 28 as
// reals, and every other code as text padded to the field length.
constexpr int kFieldTypes[] = {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28, 49};
// The dictionary load reads combo records into a 5,500-byte buffer; 123 bytes are head.
constexpr size_t kMaxValueListLength = 5500 - 123;

// Names a field in messages: table 12, progressive 3 gives "field 12.3".
std::string FieldName(int table, int progressive) {
  return "field " + std::to_string(table) + "." + std::to_string(progressive);
}

// Strict decimal integer: optional sign, digits only.
bool ParseInteger(const std::string& text, long long* value) {
  // Allows at most 12 digits after the sign, so strtoll cannot overflow and CheckInt's range test
  // sees the true value; empty text or a lone sign fails because i then equals the size.
  size_t i = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size() || text.size() - i > 12) return false;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

bool ParseReal(const std::string& text, double* value) {
  // strtod would skip leading blanks on its own, so any space or tab is refused here first.
  if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Trailing text, an ERANGE report and an infinite or NaN result all fail.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
  // Only plain decimal forms: no hexadecimal floats, no "inf"/"nan".
  for (char c : text) {
    // Letters other than e and E are refused, which also shuts out "inf", "nan" and hexadecimal
    // forms; "-.5" and "1e5" still pass.
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
  }
  *value = v;
  return true;
}

// Only lower-case letters, digits and '_' count, so "Name=x" stays a positional word.
bool IsOptionName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// One statement's words, sorted into positional words, bare flags and options.
struct Statement {
  int line = 0;
  std::string keyword;
  std::vector<std::string> words;  // after the keyword, options removed
  // Options in source order, with the name split at the first '='; a repeated name is kept here
  // and reported by CheckOptions.
  std::vector<std::pair<std::string, std::string>> options;
};

// Parser is one-use: Run clears the target source, fills it in place and moves its errors out.
class Parser {
 public:
  Parser(std::string file_name, std::string expected_set, DictionarySource* source)
      : file_name_(std::move(file_name)), expected_set_(std::move(expected_set)), source_(source) {}

  std::vector<SourceError> Run(const std::string& utf8_text) {
    *source_ = DictionarySource();
    source_->file_name = file_name_;
    // The conversion happens before any splitting, so every later length limit (12-character
    // names, 20 and 40-character texts, value widths) counts CP1252 bytes, not UTF-8 bytes.
    std::string text = platform::Utf8ToCp1252(utf8_text);
    int line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Dropping a trailing '\r' lets CRLF files parse like LF files.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++line_number;
      ParseLine(line_number, line);
      // A final line with no newline is still read, and a trailing newline adds no empty line
      // because the loop ends once start reaches the size.
      start = end + 1;
    }
    // Cross-checks wait until every line is read, since a key or field may name a file or table
    // defined further down.
    Resolve();
    // The stable sort keeps several errors of one line in the order they were raised; line-0
    // errors, such as a missing set line, come first.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const SourceError& a, const SourceError& b) { return a.line < b.line; });
    return std::move(errors_);
  }

 private:
  void Error(int line, const std::string& text) { errors_.push_back(SourceError{file_name_, line, text}); }

  void ParseLine(int line_number, const std::string& line) {
    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string error;
    // A split error, such as an unterminated quote, drops the whole line.
    if (!SplitSourceLine(line, &words, &quoted, &error)) {
      Error(line_number, error);
      return;
    }
    // Blank lines and lines holding only a comment give no words.
    if (words.empty()) return;
    Statement st;
    st.line = line_number;
    // The first word is the keyword even when quoted or holding '='.
    st.keyword = words[0];
    for (size_t i = 1; i < words.size(); ++i) {
      size_t eq = words[i].find('=');
      // name=value with a lower-case name is an option; a quoted word never is one.
      if (!quoted[i] && eq != std::string::npos && IsOptionName(words[i].substr(0, eq))) {
        // The value is everything after the first '=', so "name=a=b" gives option name with value
        // "a=b".
        st.options.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
      } else {
        st.words.push_back(words[i]);
      }
    }
    // Keywords are matched case-sensitively.
    if (st.keyword == "set") {
      ParseSet(st);
    } else if (st.keyword == "file") {
      ParseFile(st);
    } else if (st.keyword == "key") {
      ParseKey(st);
    } else if (st.keyword == "table") {
      ParseTable(st);
    } else if (st.keyword == "field") {
      ParseField(st);
    } else if (st.keyword == "values") {
      ParseValues(st);
    } else {
      Error(line_number, "unknown statement '" + st.keyword + "' (set, file, key, table, field, values)");
    }
  }

  // Checks the options of a statement against the known names; each name at most once.
  bool CheckOptions(const Statement& st, std::initializer_list<const char*> known) {
    // An unknown name and a repeated name are both reported for every occurrence, so one line can
    // give several errors.
    std::set<std::string> seen;
    bool ok = true;
    for (const auto& [name, value] : st.options) {
      bool is_known = false;
      for (const char* k : known) is_known |= name == k;
      if (!is_known) {
        Error(st.line, "unknown option '" + name + "' on a " + st.keyword + " line");
        ok = false;
      } else if (!seen.insert(name).second) {
        Error(st.line, "option '" + name + "' given twice");
        ok = false;
      }
    }
    return ok;
  }

  // Returns the first occurrence; a repeat has already failed CheckOptions.
  const std::string* Option(const Statement& st, const std::string& name) {
    for (const auto& [n, v] : st.options) {
      if (n == name) return &v;
    }
    return nullptr;
  }

  // An integer option; `*value` keeps its default when the option is absent.
  bool IntOption(const Statement& st, const std::string& name, long long min, long long max, bool required,
                 int* value) {
    const std::string* text = Option(st, name);
    if (!text) {
      if (required) Error(st.line, "a " + st.keyword + " line needs " + name + "=<n>");
      // An absent optional option returns true and leaves *value untouched; an absent required one
      // raises an error and returns false.
      return !required;
    }
    return CheckInt(st.line, name + "=" + *text, *text, min, max, value);
  }

  bool CheckInt(int line, const std::string& what, const std::string& text, long long min, long long max, int* value) {
    long long v = 0;
    if (!ParseInteger(text, &v)) {
      Error(line, what + " is not a number");
      return false;
    }
    if (v < min || v > max) {
      Error(line, what + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
      return false;
    }
    *value = static_cast<int>(v);
    return true;
  }

  // Sorts the bare words after the positional ones into known flags.
  bool TakeFlags(const Statement& st, size_t positional, std::initializer_list<std::pair<const char*, bool*>> flags) {
    bool ok = true;
    // Only words from index `positional` on are flags, e.g. ParseFile passes 3, so "file 5 NAME
    // TAB compress" sets compressed; repeating a flag is accepted.
    for (size_t i = positional; i < st.words.size(); ++i) {
      bool matched = false;
      for (const auto& [name, target] : flags) {
        if (st.words[i] == name) {
          *target = true;
          matched = true;
        }
      }
      if (!matched) {
        Error(st.line, "unknown word '" + st.words[i] + "' on a " + st.keyword + " line");
        ok = false;
      }
    }
    return ok;
  }

  void ParseSet(const Statement& st) {
    if (st.words.size() != 1 || !st.options.empty()) {
      // Marked as seen even when malformed, so ResolveSet does not add a second "no set line"
      // error.
      set_seen_ = true;
      Error(st.line, "a set line is 'set <code>'");
      return;
    }
    set_seen_ = true;
    const std::string& code = st.words[0];
    bool valid = code.size() == 3;
    for (char c : code) valid &= (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!valid) {
      Error(st.line, "set code '" + code + "' is not 3 capital letters or digits");
      return;
    }
    // Runs only for a valid code, so the first valid set line wins and set_line_ records it.
    if (set_line_ != 0) {
      Error(st.line, "the set is already given at line " + std::to_string(set_line_));
      return;
    }
    set_line_ = st.line;
    source_->set_code = code;
  }

  // Each check is folded into ok with &=, so every faulty part of a line is reported in one pass
  // before the line is dropped.
  void ParseFile(const Statement& st) {
    if (st.words.size() < 3) {
      Error(st.line, "a file line needs a number, a name and a folder type");
      return;
    }
    SourceFile f;
    f.line = st.line;
    bool ok = CheckOptions(st, {"reclen", "page", "maxbuf", "kind", "openmode", "byte35"});
    ok &= CheckInt(st.line, "file number " + st.words[0], st.words[0], 1, 999, &f.number);
    f.name = st.words[1];
    if (f.name.size() > 12) {
      Error(st.line, "file name '" + f.name + "' is longer than 12 characters");
      ok = false;
    }
    f.folder_type = st.words[2];
    bool known_type = false;
    for (const char* t : kFolderTypes) known_type |= f.folder_type == t;
    if (!known_type) {
      Error(st.line, "unknown folder type '" + f.folder_type +
                         "' (PRG, TAB, ARC, TMP, DB_, OLD or a location code: IVA, FCA, 403, 503, 603, 404, "
                         "504, 604, ISA)");
      ok = false;
    }
    // reclen is required; the other integer options are optional.
    ok &= IntOption(st, "reclen", 1, 32767, true, &f.record_length);
    ok &= IntOption(st, "page", 512, 16384, false, &f.page_size);
    // The multiple-of-512 test applies only when page is given explicitly.
    if (Option(st, "page") && f.page_size % 512 != 0) {
      Error(st.line, "page=" + std::to_string(f.page_size) + " is not a multiple of 512");
      ok = false;
    }
    ok &= IntOption(st, "maxbuf", 1, 32767, false, &f.max_buffer);
    ok &= IntOption(st, "kind", -32768, 32767, false, &f.kind);
    ok &= IntOption(st, "openmode", -4, 0, false, &f.open_mode);
    ok &= IntOption(st, "byte35", 0, 255, false, &f.spec_byte);
    ok &= TakeFlags(st, 3, {{"compress", &f.compressed}, {"variable", &f.variable}});
    // The maxbuf and duplicate checks need fully parsed values, so they run only when everything
    // above passed.
    if (!ok) return;
    // maxbuf cannot be written as 0 (its minimum is 1), so 0 here can only be the value kept when
    // the option is absent; it then takes the record length.
    if (f.max_buffer == 0) f.max_buffer = f.record_length;
    if (f.max_buffer < f.record_length) {
      Error(st.line, "maxbuf=" + std::to_string(f.max_buffer) + " is shorter than the record length " +
                         std::to_string(f.record_length));
      return;
    }
    // The first definition of a file number wins; a later one is reported with the earlier line.
    if (const SourceFile* earlier = source_->FindFile(f.number)) {
      Error(st.line,
            "file " + std::to_string(f.number) + " is already defined at line " + std::to_string(earlier->line));
      return;
    }
    source_->files.push_back(f);
  }

  void ParseKey(const Statement& st) {
    if (st.words.size() < 3) {
      Error(st.line, "a key line needs a file number, a key number and at least one segment");
      return;
    }
    SourceKey k;
    k.line = st.line;
    // An empty list means any name=value on a key line is an error.
    bool ok = CheckOptions(st, {});
    ok &= CheckInt(st.line, "file number " + st.words[0], st.words[0], 1, 999, &k.file);
    ok &= CheckInt(st.line, "key number " + st.words[1], st.words[1], 1, 99, &k.number);
    // Each segment is split at every colon: "1:10:0:0" gives four parts, "1:10:0" gives three and
    // fails, and "1::0:0" fails as "segment length  is not a number".
    for (size_t i = 2; i < st.words.size(); ++i) {
      const std::string& word = st.words[i];
      std::vector<std::string> parts;
      size_t start = 0;
      for (;;) {
        size_t colon = word.find(':', start);
        parts.push_back(word.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
      if (parts.size() != 4) {
        Error(st.line, "segment '" + word + "' is not <position>:<length>:<flags>:<extended-type>");
        ok = false;
        continue;
      }
      SourceSegment s;
      ok &= CheckInt(st.line, "segment position " + parts[0], parts[0], 1, 32767, &s.position);
      ok &= CheckInt(st.line, "segment length " + parts[1], parts[1], 1, 255, &s.length);
      ok &= CheckInt(st.line, "segment flags " + parts[2], parts[2], 0, 32767, &s.flags);
      ok &= CheckInt(st.line, "extended key type " + parts[3], parts[3], 0, 99, &s.extended_type);
      // A segment with bad numbers is still appended, but ok is then false, so the whole key is
      // dropped.
      k.segments.push_back(s);
    }
    if (k.segments.size() > 99) {
      Error(st.line, "a key has at most 99 segments");
      ok = false;
    }
    // Only a fully valid key is kept, so a rejected key 1 makes a valid key 2 of the same file
    // fail in ResolveKeys as not following key 0.
    if (ok) source_->keys.push_back(k);
  }

  void ParseTable(const Statement& st) {
    if (st.words.empty()) {
      Error(st.line, "a table line needs a table number");
      return;
    }
    SourceTable t;
    t.line = st.line;
    bool ok = CheckOptions(st, {"file", "len", "kind", "parent", "flagkey", "name"});
    ok &= CheckInt(st.line, "table number " + st.words[0], st.words[0], 1, 999, &t.number);
    ok &= IntOption(st, "file", 0, 999, true, &t.file);
    ok &= IntOption(st, "len", 1, 32767, true, &t.length);
    ok &= IntOption(st, "kind", -32768, 32767, false, &t.kind);
    ok &= IntOption(st, "parent", 0, 999, false, &t.parent);
    ok &= IntOption(st, "flagkey", 0, 99, false, &t.key_flags);
    // The name is taken as given, with no length limit.
    if (const std::string* name = Option(st, "name")) t.name = *name;
    ok &= TakeFlags(st, 1, {{"variable", &t.variable_part}, {"skipcombo", &t.skip_combo}});
    if (!ok) return;
    if (const SourceTable* earlier = source_->FindTable(t.number)) {
      Error(st.line,
            "table " + std::to_string(t.number) + " is already defined at line " + std::to_string(earlier->line));
      return;
    }
    source_->tables.push_back(t);
  }

  void ParseField(const Statement& st) {
    if (st.words.size() < 5) {
      Error(st.line, "a field line needs table, progressive, offset, length and type");
      return;
    }
    SourceField f;
    f.line = st.line;
    bool ok = CheckOptions(st, {"dec", "mask", "name"});
    ok &= CheckInt(st.line, "table number " + st.words[0], st.words[0], 1, 999, &f.table);
    ok &= CheckInt(st.line, "progressive " + st.words[1], st.words[1], 1, 32767, &f.progressive);
    // The descriptor stores twice the offset in a 16-bit integer.
    ok &= CheckInt(st.line, "offset " + st.words[2], st.words[2], 0, 16383, &f.offset);
    // A length of 0 is allowed; such a field skips both the fixed-width test and the overlap test.
    ok &= CheckInt(st.line, "length " + st.words[3], st.words[3], 0, 255, &f.length);
    // The type is compared with the known codes only when it parsed as a number, so garbage gives
    // just one error.
    if (CheckInt(st.line, "field type " + st.words[4], st.words[4], 0, 255, &f.type)) {
      if (std::find(std::begin(kFieldTypes), std::end(kFieldTypes), f.type) == std::end(kFieldTypes)) {
        Error(st.line, "unknown field type " + st.words[4] + " (1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28, 49)");
        ok = false;
      } else if (archive::FixedFieldWidth(f.type) != 0 && f.length != 0 && f.length != archive::FixedFieldWidth(f.type)) {
        Error(st.line, FieldName(f.table, f.progressive) + ": type " + std::to_string(f.type) + " is " +
                           std::to_string(archive::FixedFieldWidth(f.type)) + " bytes long, not " + std::to_string(f.length));
        ok = false;
      }
    } else {
      ok = false;
    }
    ok &= IntOption(st, "dec", 0, 255, false, &f.decimals);
    ok &= IntOption(st, "mask", 0, 31, false, &f.mask);
    if (const std::string* name = Option(st, "name")) f.name = *name;
    ok &= TakeFlags(st, 5, {{"coded", &f.coded}});
    if (ok) source_->fields.push_back(f);
  }

  void ParseValues(const Statement& st) {
    if (st.words.size() < 2) {
      Error(st.line, "a values line needs a table and a progressive");
      return;
    }
    SourceValueList v;
    v.line = st.line;
    bool ok = CheckOptions(st, {"code", "desc", "desc2"});
    ok &= CheckInt(st.line, "table number " + st.words[0], st.words[0], 1, 999, &v.table);
    // Progressive is capped at 999 here, while field lines accept up to 32767, so a field above
    // 999 cannot take a value list.
    ok &= CheckInt(st.line, "progressive " + st.words[1], st.words[1], 1, 999, &v.progressive);
    struct TextOption {
      const char* name;
      size_t width;
      std::string* target;
    };
    // A text that is too long is still copied, but ok is false, so the line is dropped.
    for (const TextOption& o : {TextOption{"code", 20, &v.code}, TextOption{"desc", 40, &v.description},
                                TextOption{"desc2", 40, &v.second_description}}) {
      const std::string* text = Option(st, o.name);
      if (!text) continue;
      if (text->size() > o.width) {
        Error(st.line, std::string(o.name) + " is longer than " + std::to_string(o.width) + " characters");
        ok = false;
      }
      *o.target = *text;
    }
    // All positional words after table and progressive are values, possibly none.
    v.words.assign(st.words.begin() + 2, st.words.end());
    if (!ok) return;
    // Linear search for a list already started for the same table and progressive.
    size_t index = 0;
    while (index < source_->value_lists.size() &&
           (source_->value_lists[index].table != v.table || source_->value_lists[index].progressive != v.progressive)) {
      ++index;
    }
    if (index == source_->value_lists.size()) {
      source_->value_lists.push_back(v);
      // value_lines_ gains one entry per word, all carrying this line, at the same index as the
      // new list.
      value_lines_.emplace_back(v.words.size(), st.line);
      return;
    }
    // A further values line of the same field continues its list.
    SourceValueList& earlier = source_->value_lists[index];
    // On a continuing line a given text must equal the earlier non-empty one or fill an empty one;
    // a mismatch drops all of this line's words.
    const std::pair<const char*, std::pair<std::string*, const std::string*>> texts[] = {
        {"code", {&earlier.code, &v.code}},
        {"desc", {&earlier.description, &v.description}},
        {"desc2", {&earlier.second_description, &v.second_description}}};
    for (const auto& [name, pair] : texts) {
      auto [into, given] = pair;
      if (given->empty()) continue;
      if (!into->empty() && *into != *given) {
        Error(st.line, std::string(name) + " of " + FieldName(v.table, v.progressive) + " differs from line " +
                           std::to_string(earlier.line));
        return;
      }
      *into = *given;
    }
    earlier.words.insert(earlier.words.end(), v.words.begin(), v.words.end());
    // Each appended word keeps its own source line, so EncodeValue errors point at the line that
    // gave the word.
    value_lines_[index].insert(value_lines_[index].end(), v.words.size(), st.line);
  }

  // Cross-reference checks once every line is read.
  void Resolve() {
    ResolveSet();
    ResolveKeys();
    ResolveFields();
    // ResolveValues must run before value_lists is sorted below, because value_lines_ is indexed
    // in insertion order.
    ResolveValues();
    auto by_number = [](const auto& a, const auto& b) { return a.number < b.number; };
    std::stable_sort(source_->files.begin(), source_->files.end(), by_number);
    std::stable_sort(source_->tables.begin(), source_->tables.end(), by_number);
    std::stable_sort(source_->keys.begin(), source_->keys.end(), [](const SourceKey& a, const SourceKey& b) {
      return std::make_pair(a.file, a.number) < std::make_pair(b.file, b.number);
    });
    auto by_field = [](const auto& a, const auto& b) {
      return std::make_pair(a.table, a.progressive) < std::make_pair(b.table, b.progressive);
    };
    std::stable_sort(source_->fields.begin(), source_->fields.end(), by_field);
    std::stable_sort(source_->value_lists.begin(), source_->value_lists.end(), by_field);
  }

  // No code and no expected set gives an error, unless a set line was seen and already reported;
  // no code with an expected set adopts it; a code differing from the expected set is reported at
  // the set line.
  void ResolveSet() {
    if (source_->set_code.empty()) {
      if (expected_set_.empty()) {
        if (!set_seen_) Error(0, "the source has no set line");
      } else {
        source_->set_code = expected_set_;
      }
    } else if (!expected_set_.empty() && source_->set_code != expected_set_) {
      Error(set_line_, "the source is for set " + source_->set_code + ", not " + expected_set_);
    }
  }

  // Keys are visited in source order, before sorting, so each file's keys must appear in ascending
  // order: key 2 written before key 1 is reported as not following key 0, while key 1 then passes.
  void ResolveKeys() {
    std::map<int, int> last_key;  // file -> highest key number seen
    for (const SourceKey& k : source_->keys) {
      // The last matching file wins, but duplicate file numbers were refused, so at most one
      // matches.
      SourceFile* file = nullptr;
      for (SourceFile& f : source_->files) {
        if (f.number == k.file) file = &f;
      }
      if (!file) {
        Error(k.line, "key of file " + std::to_string(k.file) + ", which has no file line");
        continue;
      }
      int expected = last_key[k.file] + 1;
      if (k.number != expected) {
        Error(k.line, "key " + std::to_string(k.number) + " of file " + std::to_string(k.file) +
                          (k.number < expected ? " is already defined"
                                               : " does not follow key " + std::to_string(expected - 1)) +
                          "; keys are numbered from 1 without gaps");
        continue;
      }
      last_key[k.file] = k.number;
      // key_count follows the highest key accepted for the file.
      file->key_count = k.number;
      for (const SourceSegment& s : k.segments) {
        // Positions are 1-based: position 1 with length 10 ends at byte 10 and fits a record
        // length of 10. An overrun is reported but the key is still counted.
        if (s.position + s.length - 1 > file->record_length) {
          Error(k.line, "key " + std::to_string(k.number) + " of file " + std::to_string(k.file) + ": segment " +
                            std::to_string(s.position) + ":" + std::to_string(s.length) +
                            " ends beyond the record length " + std::to_string(file->record_length));
        }
      }
    }
  }

  // Fields are visited in source order, so each table's progressives must rise from 1 without
  // gaps, though lines of different tables may interleave.
  void ResolveFields() {
    std::map<int, std::vector<const SourceField*>> by_table;
    std::map<int, int> last_progressive;
    for (const SourceField& f : source_->fields) {
      const SourceTable* table = source_->FindTable(f.table);
      if (!table) {
        Error(f.line, FieldName(f.table, f.progressive) + " belongs to table " + std::to_string(f.table) +
                          ", which has no table line");
        continue;
      }
      int expected = last_progressive[f.table] + 1;
      if (f.progressive != expected) {
        if (f.progressive < expected) {
          const SourceField* earlier = nullptr;
          // Finds the earlier field with the same progressive so the message can give its line.
          for (const SourceField* g : by_table[f.table]) {
            if (g->progressive == f.progressive) earlier = g;
          }
          Error(f.line, FieldName(f.table, f.progressive) + " is already defined" +
                            (earlier ? " at line " + std::to_string(earlier->line) : std::string()));
        } else {
          Error(f.line, FieldName(f.table, f.progressive) + " does not follow " + FieldName(f.table, expected - 1) +
                            " (expected progressive " + std::to_string(expected) + ")");
        }
        continue;
      }
      last_progressive[f.table] = f.progressive;
      // Offsets are 0-based, unlike key positions: offset 0 with length 10 ends exactly at a table
      // length of 10.
      if (f.offset + f.length > table->length) {
        Error(f.line, FieldName(f.table, f.progressive) + " (offset " + std::to_string(f.offset) + ", length " +
                          std::to_string(f.length) + ") ends beyond the record length " +
                          std::to_string(table->length) + " of table " + std::to_string(f.table));
      }
      // A field that overruns the record is still entered for the overlap check.
      by_table[f.table].push_back(&f);
    }
    for (auto& [table, fields] : by_table) {
      std::vector<const SourceField*> sorted;
      for (const SourceField* f : fields) {
        // Zero-length fields occupy no bytes and are left out of the overlap check.
        if (f->length > 0) sorted.push_back(f);
      }
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const SourceField* a, const SourceField* b) { return a->offset < b->offset; });
      const SourceField* reach = nullptr;  // the field that reaches furthest so far
      for (const SourceField* f : sorted) {
        // Example: A at 0 length 10, B at 4 length 2, C at 8 length 4; A reaches 10, B starts at 4
        // and overlaps A without reaching further, then C starts at 8 and also overlaps A. Each
        // error goes on the later of the two source lines.
        if (reach && reach->offset + reach->length > f->offset) {
          const SourceField* later = reach->line > f->line ? reach : f;
          const SourceField* other = later == f ? reach : f;
          Error(later->line, FieldName(later->table, later->progressive) + " (offset " + std::to_string(later->offset) +
                                 ", length " + std::to_string(later->length) + ") overlaps " +
                                 FieldName(other->table, other->progressive) + " (offset " +
                                 std::to_string(other->offset) + ", length " + std::to_string(other->length) + ")");
        }
        if (!reach || f->offset + f->length > reach->offset + reach->length) reach = f;
      }
    }
  }

  // i indexes both value_lists and value_lines_, which still share insertion order here.
  void ResolveValues() {
    for (size_t i = 0; i < source_->value_lists.size(); ++i) {
      SourceValueList& v = source_->value_lists[i];
      const SourceField* field = source_->FindField(v.table, v.progressive);
      if (!field) {
        Error(v.line, "values for " + FieldName(v.table, v.progressive) + ", which has no field line");
        continue;
      }
      v.field_type = field->type;
      // Without a code option, the code is the field name cut to 20 characters.
      if (v.code.empty()) v.code = field->name.substr(0, 20);
      size_t list_length = 0;
      for (size_t j = 0; j < v.words.size(); ++j) {
        std::string encoded;
        // A word that fails to encode is dropped, the rest are still encoded, and only encoded
        // bytes count toward the list length.
        if (EncodeValue(value_lines_[i][j], *field, v.words[j], &encoded)) {
          list_length += encoded.size();
          v.values.push_back(encoded);
        }
      }
      if (list_length > kMaxValueListLength) {
        Error(v.line, "the value list of " + FieldName(v.table, v.progressive) + " is " + std::to_string(list_length) +
                          " bytes long; at most " + std::to_string(kMaxValueListLength) + " fit a combo record");
      }
    }
  }

  bool EncodeValue(int line, const SourceField& field, const std::string& word, std::string* out) {
    std::string field_text = FieldName(field.table, field.progressive) + " (type " + std::to_string(field.type) + ")";
    switch (field.type) {
      case 6:
      case 9: {
        long long n = 0;
        if (!ParseInteger(word, &n)) {
          Error(line, "value '" + word + "' is not a whole number for " + field_text);
          return false;
        }
        // -limit - 1 gives the lower bounds -32768 for type 6 and -2147483648 for type 9.
        long long limit = field.type == 6 ? 32767 : 2147483647LL;
        if (n < -limit - 1 || n > limit) {
          Error(line, "value '" + word + "' does not fit " + field_text);
          return false;
        }
        *out = field.type == 6 ? archive::MKI(static_cast<int16_t>(n)) : archive::MKL(static_cast<int32_t>(n));
        return true;
      }
      case 7:
      case 8:
      case 28: {
        double d = 0;
        if (!ParseReal(word, &d)) {
          Error(line, "value '" + word + "' is not a number for " + field_text);
          return false;
        }
        // Only type 7 is checked against the largest float; types 8 and 28 are stored as double.
        if (field.type == 7 && std::fabs(d) > 3.4028234e38) {
          Error(line, "value '" + word + "' does not fit " + field_text);
          return false;
        }
        *out = field.type == 7 ? archive::MKS(static_cast<float>(d)) : archive::MKD(d);
        return true;
      }
      default:
        if (word.size() > static_cast<size_t>(field.length)) {
          Error(line, "value '" + word + "' is " + std::to_string(word.size()) + " bytes long; " +
                          FieldName(field.table, field.progressive) + " holds " + std::to_string(field.length));
          return false;
        }
        *out = word + std::string(field.length - word.size(), ' ');
        return true;
    }
  }

  std::string file_name_;
  std::string expected_set_;
  // The target structure, filled in place and not owned.
  DictionarySource* source_;
  std::vector<SourceError> errors_;
  // Line of the first valid set line, or 0 when there is none.
  int set_line_ = 0;
  bool set_seen_ = false;                      // a set line was met, valid or not
  std::vector<std::vector<int>> value_lines_;  // per value list: the line of each word
};

}  // namespace

std::string SourceError::Message() const {
  // A line of 0 or less omits the number: "src: text" rather than "src:12: text".
  if (line <= 0) return file + ": " + text;
  return file + ":" + std::to_string(line) + ": " + text;
}

// Linear search returning the first match; files, tables and fields each reject duplicates, so it
// is the only one.
const SourceFile* DictionarySource::FindFile(int number) const {
  for (const SourceFile& f : files) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

const SourceTable* DictionarySource::FindTable(int number) const {
  for (const SourceTable& t : tables) {
    if (t.number == number) return &t;
  }
  return nullptr;
}

const SourceField* DictionarySource::FindField(int table, int progressive) const {
  for (const SourceField& f : fields) {
    if (f.table == table && f.progressive == progressive) return &f;
  }
  return nullptr;
}

// Words are separated by spaces or tabs; quotes may sit anywhere in a word and are removed,
// keeping blanks and '#' inside them, while an unquoted '#' ends the word and the line, so "a#b"
// gives just "a".
bool SplitSourceLine(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
                     std::string* error) {
  words->clear();
  quoted->clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string word;
    bool quote_before_equals = false;
    bool seen_equals = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
      if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
          *error = "unterminated quote";
          return false;
        }
        // A quote after '=' does not mark the word, so key="a b" stays an option with value "a b",
        // while "x=y" in quotes is a positional word.
        if (!seen_equals) quote_before_equals = true;
        word += line.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        if (line[i] == '=') seen_equals = true;
        word += line[i++];
      }
    }
    words->push_back(word);
    quoted->push_back(quote_before_equals);
  }
  return true;
}

std::vector<SourceError> ParseDictionarySource(const std::string& text, const std::string& file_name,
                                               const std::string& expected_set, DictionarySource* source) {
  return Parser(file_name, expected_set, source).Run(text);
}

std::vector<SourceError> ReadDictionarySource(const std::string& host_path, const std::string& expected_set,
                                              DictionarySource* source) {
  // The platform reads Windows-form paths; an absolute host path is taken as it is.
  std::error_code ec;
  // When absolute() fails, the path is passed on as given.
  std::filesystem::path absolute = std::filesystem::absolute(host_path, ec);
  std::optional<std::string> text = platform::ReadWholeFile(ec ? host_path : absolute.string());
  if (!text) {
    *source = DictionarySource();
    return {SourceError{host_path, 0, "cannot read the file"}};
  }
  return ParseDictionarySource(*text, host_path, expected_set, source);
}

}  // namespace tools
