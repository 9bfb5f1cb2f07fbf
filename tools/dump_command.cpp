/*
 * Implements the dump subcommand. It checks the options and can point the record store elsewhere
 * through an environment variable. It then opens one record file read-only, prints what Stat
 * reports, and walks the records either in the order of one key (GetFirst/GetNext) or in physical
 * order (StepFirst/StepNext). Each record is printed as a hexadecimal block or as a single text
 * line. Reading stops at end of file, at the first failed read or at the limit, and a failed read
 * before the limit turns the exit status into 1.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "btr_file.h"
#include "command_options.h"
#include "commands.h"
#include "platform/text.h"
#include "recman/store_choice.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "usage: datmove-tool dump FILE [--key N | --step] [--text] [--limit N] [--store S]\n"
    "\n"
    "Lists the records of a record file (host path or Windows-form path): first what the\n"
    "record manager's Stat tells about the file, then every record with its length.\n"
    "\n"
    "  --key N     read in the order of key N (0-based, as the record manager counts;\n"
    "              default 0)\n"
    "  --step      read in physical order (Step First / Step Next) instead\n"
    "  --text      one line per record, bytes as text (NUL and control bytes as '.')\n"
    "              instead of the hexadecimal view\n"
    "  --limit N   stop after N records\n"
    "  --store S   read from the files (S = files) or from the PostgreSQL server S names\n"
    "              (a connection string); default the record-store setting\n"
    "\n"
    "The file is opened read-only. Exit status: 0 done, 1 the file cannot be opened or\n"
    "read, 2 wrong usage.\n";

// Buffer length passed to every read call, both the first read and each next read, in key order
// and in physical order alike.
constexpr size_t kReadBuffer = 65535;

int Usage(const std::string& error) { return UsageError("dump", kHelp, error); }

// Accepts 1 to 9 decimal digits only, so no sign, blank or out-of-range value can reach strtol:
// nine digits stay below 1,000,000,000, which a long holds. For example "007" gives 7, while "",
// "-1" and "1e3" are refused.
bool ParseCount(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

// Printable form of one byte: Windows-1252 text as UTF-8, '.' for NUL and controls.
std::string Shown(unsigned char c) {
  // 0x7F counts as a control byte along with everything below 0x20; bytes from 0x80 up are
  // converted one at a time from Windows-1252.
  if (c < 0x20 || c == 0x7F) return ".";
  return platform::Cp1252ToUtf8(std::string(1, static_cast<char>(c)));
}

// Prints 16 bytes per row: the row offset in hexadecimal, the bytes, then their text between bars.
// A short last row gets three blanks per missing byte so the bars line up; a 20-byte record gives
// rows 0000 and 0010, the second with 4 bytes and 12 blank slots.
void PrintHex(const std::string& record) {
  for (size_t row = 0; row < record.size(); row += 16) {
    std::printf("  %04zx ", row);
    std::string text;
    for (size_t i = row; i < row + 16; ++i) {
      if (i < record.size()) {
        unsigned char c = static_cast<unsigned char>(record[i]);
        std::printf(" %02x", c);
        text += Shown(c);
      } else {
        std::printf("   ");
      }
    }
    std::printf("  |%s|\n", text.c_str());
  }
}

// The whole record goes on one line, and controls become '.', so an embedded newline cannot split
// a record across lines.
void PrintText(const std::string& record) {
  std::string text;
  for (unsigned char c : record) text += Shown(c);
  std::printf("%s\n", text.c_str());
}

}  // namespace

int DumpCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  // --key, --limit and --store take a value; --step, --text and --help are bare switches.
  if (!ParseCommandOptions(args, {"--key", "--limit", "--store"}, {"--step", "--text", "--help"}, &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.positional.size() != 1) return Usage("give exactly one record file");
  // Key 0 is the default order. A limit of -1 means no limit, and ParseCount never yields a
  // negative value, so -1 cannot come from the user.
  long key = 0;
  long limit = -1;
  // Key numbers above 127 are refused before any file is opened.
  if (options.Has("--key") && (!ParseCount(options.Get("--key"), &key) || key > 127)) {
    return Usage("--key takes a key number 0 to 127");
  }
  if (options.Has("--limit") && !ParseCount(options.Get("--limit"), &limit)) return Usage("--limit takes a count");
  // This is checked after both values parse, so a malformed --key value is reported in preference
  // to the conflict.
  if (options.Has("--key") && options.Has("--step")) return Usage("give --key or --step, not both");
  bool step = options.Has("--step");
  bool as_text = options.Has("--text");

  // The choice goes into the record-store environment variable before the file is opened, and
  // "files" becomes the empty value. ChosenStore is then asked to read it back, and any error it
  // reports becomes a usage error (status 2) rather than an open failure.
  if (options.Has("--store")) {
    const std::string store = options.Get("--store");
    ::setenv(recman::kRecordStoreVariable, store == "files" ? "" : store.c_str(), 1);
    const recman::StoreChoice choice = recman::ChosenStore();
    if (!choice.error.empty()) return Usage("--store: " + choice.error);
  }
  std::string path = PlatformPath(options.positional[0]);
  BtrFile file;
  int16_t status = file.Open(path, recman::mode::kReadOnly);
  if (status != 0) {
    std::fprintf(stderr, "datmove-tool dump: %s: cannot open, %s\n", path.c_str(), StatusText(status).c_str());
    return 1;
  }
  std::printf("file %s\n", path.c_str());
  FileStatistics stat;
  // A failed Stat only drops the summary line; the records are still listed.
  if (file.Stat(&stat) == 0) {
    std::printf("record length %d, page size %d, %d key%s, %lld record%s, file flags %d\n", stat.record_length,
                stat.page_size, stat.key_count, stat.key_count == 1 ? "" : "s",
                static_cast<long long>(stat.record_count), stat.record_count == 1 ? "" : "s", stat.file_flags);
  }
  // In physical order the key argument is passed but not printed by the format.
  std::printf(step ? "order: physical\n" : "order: key %ld\n", key);

  std::string record;
  long count = 0;
  status = step ? file.StepFirst(kReadBuffer, &record) : file.GetFirst(static_cast<int>(key), kReadBuffer, &record);
  // The limit is checked before counting, so --limit 0 opens the file and lists nothing.
  while (status == 0 && (limit < 0 || count < limit)) {
    ++count;
    if (as_text) {
      std::printf("%6ld %5zu ", count, record.size());
      PrintText(record);
    } else {
      std::printf("record %ld (%zu bytes)\n", count, record.size());
      PrintHex(record);
    }
    // Each next read uses the same key number as the first read, so the walk never switches order
    // halfway.
    status = step ? file.StepNext(kReadBuffer, &record) : file.GetNext(static_cast<int>(key), kReadBuffer, &record);
  }
  // The file is closed before the final report, also when reading stopped on an error.
  file.Close();
  std::printf("%ld record%s listed\n", count, count == 1 ? "" : "s");
  // End of file is the normal stop. A failed read right after the last wanted record is ignored:
  // with --limit 3 and an error on the fourth read, count is 3, no longer below the limit, so the
  // run still ends with 0.
  if (status != 0 && status != recman::status::kEndOfFile && (limit < 0 || count < limit)) {
    std::fprintf(stderr, "datmove-tool dump: %s: reading stopped, %s\n", path.c_str(), StatusText(status).c_str());
    return 1;
  }
  return 0;
}

}  // namespace tools
