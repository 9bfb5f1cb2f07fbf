/*
 * Turns the nine command-line words into a RunContext. Numbers come from the archive's
 * leading-number reading, the company code is padded to three digits, and the export folder is
 * split into a drive and a directory. DeriveRunContext first copies the words into the context's
 * nine fixed slots, so a missing word reads as empty and any word past the ninth is dropped.
 */
#include "run/run_context.h"

#include <cmath>

#include "archive/encodings.h"

namespace run {

double NumericValue(const std::string& word) { return archive::LeadingNumber(word); }

int16_t Int16Value(const std::string& word) {
  double rounded = std::nearbyint(NumericValue(word));  // the default mode rounds halves to even
  // The negated test also sends a NaN to 0, since every comparison with NaN is false; "40000"
  // gives 0 as well.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return 0;
  return static_cast<int16_t>(rounded);
}

std::string CompanyCodeOf(const std::string& word) {
  double value = NumericValue(word);
  // A value such as "0.5" passes this test but has a whole part of 0, which the next check sends
  // to "001"; "7.9" gives whole 7 and then "007".
  if (!(value > 0 && value <= 999)) return "001";
  int whole = static_cast<int>(value);
  if (whole < 1) return "001";
  std::string digits = std::to_string(whole);
  // The whole part is at most 999, so the digits number at most three and the padding count never
  // goes negative.
  return std::string(3 - digits.size(), '0') + digits;
}

namespace {

std::string WithBlanks(const std::string& word) {
  std::string path = word;
  for (char& c : path)
    if (c == '~') c = ' ';
  return path;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

ExportFolder ExportFolderOf(const std::string& word) {
  const std::string path = WithBlanks(word);
  ExportFolder folder;
  if (!path.empty()) folder.drive = path.substr(0, 1);
  // "D:\EXPORT~DATI/IVA" gives drive "D" and directory "\EXPORT DATI\IVA\"; a word with no slash
  // leaves the directory empty, and it becomes "\".
  size_t slash = path.find_first_of("\\/");
  if (slash != std::string::npos) folder.directory = path.substr(slash);
  for (char& c : folder.directory)
    if (c == '/') c = '\\';
  if (folder.directory.empty() || folder.directory.back() != '\\') folder.directory.push_back('\\');
  return folder;
}

ExportWordFault ExportWordFaultOf(const std::string& word) {
  const std::string path = WithBlanks(word);
  if (path.empty() || !IsDriveLetter(path[0])) return ExportWordFault::kNoDrive;
  // "C:EXPORT" is refused here, while "C:" alone (two characters) passes as kNone.
  if (path.size() > 2 && path[1] == ':' && path[2] != '\\' && path[2] != '/')
    return ExportWordFault::kNoSeparatorAfterDrive;
  return ExportWordFault::kNone;
}

std::string RunContext::ExportFilePath(const std::string& name) const {
  return export_folder.drive + ":" + export_folder.directory + name;
}

namespace {

// Only the word's first character counts: "D", "d:" and "DATI" all give "D:".
std::string DriveOf(const std::string& word) {
  std::string drive;
  if (!word.empty()) drive.push_back(word[0]);
  drive.push_back(':');
  return drive;
}

}  // namespace

RunContext DeriveRunContext(const std::vector<std::string>& words) {
  RunContext context;
  for (size_t i = 0; i < context.words.size() && i < words.size(); ++i) context.words[i] = words[i];
  const std::vector<std::string>& w = context.words;
  context.program_drive = DriveOf(w[0]);
  context.archive_drive = DriveOf(w[1]);
  context.export_folder = ExportFolderOf(w[2]);
  context.option_rows = w[4];
  context.accumulate_option = w[5];
  context.log_output = w[6];
  context.user_number = Int16Value(w[7]);
  context.user_number_mode.assign(1, context.user_number != 0 ? '1' : '0');
  // Only a leading number equal to exactly 1 switches locks off: "1", "1.0" and "1x" do, "2" and
  // "" do not.
  context.lock_switch = NumericValue(w[8]) == 1;
  return context;
}

std::string ProgramBaseFor(const std::string& root_path) { return "\\" + root_path + "\\2020\\IVA-2020"; }

}  // namespace run
