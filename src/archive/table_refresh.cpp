/*
 * Decides at start-up whether the archive's tables must be refreshed and, if so, copies them from
 * the program's setup folder. RefreshTables compares the version and build in LASTVER.INI with
 * those in ArcVer.Ini, takes the exclusive lock and calls CopyTables. CopyTables reads Setup.Xml
 * and copies every file under /Files/Tables, then the files of each release that ReleaseApplies
 * accepts. All copies go through one TableCopier, which logs to COPYTAB and remembers any failure.
 * The program's version is written to ArcVer.Ini only when no copy failed.
 */
#include "archive/table_refresh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "archive/context.h"
#include "archive/file_utilities.h"
#include "archive/record_files.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "recman/store_space.h"

namespace archive {
namespace {

// Used when VERSION is absent or blank; it still parses, so an archive without a version compares
// older than any real program version.
constexpr char kMissingVersion[] = "0.0.0.0";
constexpr char kSetupReadError[] = "Errore nella lettura del file Setup.Xml";
constexpr char kCopyFailedMessage[] =
    "Copia dei files delle tabelle non avvenuta. Riavviare tutte le postazioni client/server e riaccedere al "
    "programma.";
constexpr char kReleaseRule[] = " -----------------------------";

std::string Trim(const std::string& text) { return platform::Trim(text, " \t\r\n"); }

// The numeric value of a text as the suite reads builds: leading digits after blanks.
int64_t BuildNumber(const std::string& text) { return std::strtoll(Trim(text).c_str(), nullptr, 10); }

struct Versions {
  std::string version;
  int64_t build = 0;
};

Versions ReadVersions(const std::string& file, const std::string& section) {
  Versions v;
  v.version = Trim(platform::GetProfileString(section, "VERSION", "", file, 256));
  if (v.version.empty()) v.version = kMissingVersion;
  v.build = BuildNumber(platform::GetProfileString(section, "BUILD", "", file, 256));
  return v;
}

// The value of an attribute whose name matches in any case, as Windows-1252 text.
std::string Attribute(const pugi::xml_node& node, const char* name) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    // The name is upper-cased and compared with `name`, which callers pass in upper case, so
    // VALUE, Value and value all match; the first match wins.
    if (platform::AsciiUpper(a.name()) == name) return platform::Utf8ToCp1252(a.value());
  }
  return {};
}

bool IsYes(const pugi::xml_node& node, const char* name) {
  // Only the letter Y counts as yes, in either case and with blanks around it; a missing attribute
  // counts as no.
  return platform::AsciiUpper(Trim(Attribute(node, name))) == "Y";
}

// A file name of the setup description may name a subfolder but never leave its folder.
bool StaysInsideFolder(const std::string& value) {
  // Refuses an empty name, a name that starts with a slash or backslash, and any colon, as in a
  // drive prefix, before the segments are checked.
  if (value.empty() || value[0] == '\\' || value[0] == '/' || value.find(':') != std::string::npos) return false;
  size_t start = 0;
  // Using <= lets the last segment, which ends at the end of the text, be checked too: "a\.."
  // yields the segments "a" and "..".
  while (start <= value.size()) {
    size_t end = value.find_first_of("\\/", start);
    if (end == std::string::npos) end = value.size();
    // Blanks are trimmed first, so " .. " is refused as well.
    if (Trim(value.substr(start, end - start)) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  // A path without a separator has no parent and yields an empty text.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // Gives the "dd/MM/yyyy hh:mm:ss" form that the release lines take, in local time.
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

// The "COPYTAB" log, opened for appending; lines end with CR LF.
class CopyLog {
 public:
  // Binary mode writes the explicit CR LF unchanged, and append mode keeps the lines of earlier
  // runs.
  explicit CopyLog(const std::string& path) : out_(platform::HostPath(path), std::ios::binary | std::ios::app) {}
  void Line(const std::string& text) {
    // A log that could not be opened is skipped without a message; the copies still run and
    // TableCopier still records failures.
    if (!out_) return;
    out_ << text << "\r\n";
    // Each line is flushed at once, so whatever was logged is on disk even if the run ends early.
    out_.flush();
  }

 private:
  std::ofstream out_;
};

// Copies all the files of one refresh into a single log. failed_ is never reset, so one failed
// file makes the whole refresh fail, while the remaining files are still attempted.
class TableCopier {
 public:
  TableCopier(CopyLog& log, bool same_version, const Versions& program, const Versions& archive)
      : log_(log), same_version_(same_version), program_(program), archive_(archive) {}

  bool failed() const { return failed_; }

  // One file: source missing, or a copy that fails, is logged and counts as a failure.
  // With `keep_existing` an existing target is left alone without a line.
  void CopyOne(const std::string& value, const std::string& source_folder, const std::string& target_folder,
               bool keep_existing, bool read_only) {
    // A name that could leave its folder, or an empty folder such as an unset shared-database
    // folder for a VELLDB file, is logged as a failed copy and no file is touched.
    if (!StaysInsideFolder(value) || source_folder.empty() || target_folder.empty()) {
      Fail(CopyFailedLine(value));
      return;
    }
    std::string source = source_folder + "\\" + value;
    std::string target = target_folder + "\\" + value;
    // Only a regular file that lies in the setup folder itself is delivered: a link to
    // a file elsewhere, a pipe or a device is not one of the installation's files.
    if (!platform::IsRegularFileInside(source_folder, value)) {
      Fail(SourceMissingLine(value));
      return;
    }
    // On a server the archive's record files are in the store, not on this disk: a
    // record file of the setup goes there through the store (no attributes there), any
    // other file to the disk as on the files.
    if (recman::ActiveStoreChoice().postgres && IsRecordFileOnDisk(source)) {
      // As on disk, keep_existing leaves an existing record file in the store alone, without a log
      // line.
      if (keep_existing && RecordFileExists(target)) return;
      if (CopyRecordFileIntoStore(source, target) != 0) {
        Fail(CopyFailedLine(value));
        return;
      }
      log_.Line(CopyOkLine(value));
      return;
    }
    bool exists = platform::PathExists(target);
    if (exists && keep_existing) return;
    // Parent folders are made only for names that contain a subfolder: "sub\x.dat" creates the
    // folder target_folder\sub.
    if (value.find_first_of("\\/") != std::string::npos) MakeFolders(ParentFolder(target));
    // The attributes are reset to normal first, since an earlier refresh may have left the target
    // read-only.
    if (exists) platform::SetFileAttributes(target, platform::kAttrNormal);
    if (platform::CopyFileTo(source, target, true) != 0) {
      Fail(CopyFailedLine(value));
      return;
    }
    log_.Line(CopyOkLine(value));
    // The read-only attribute is set only after a successful copy.
    if (read_only) platform::SetFileAttributes(target, platform::kAttrReadOnly);
  }

  // A release applies when its version lies after the archive's version and not after the
  // program's. With archive 1.2 and program 1.4, releases 1.3 and 1.4 are taken, but 1.2 and 1.5
  // are not. When only the build changed (same_version_), the release equal to the archive's
  // version is taken as well.
  bool ReleaseApplies(const std::string& version) const {
    if (version.empty()) return false;
    int with_archive = CompareVersions(archive_.version, version);
    if (with_archive == kVersionInvalid || with_archive == kVersionFirstNewer) return false;
    if (with_archive == kVersionEqual && !same_version_) return false;
    int with_program = CompareVersions(program_.version, version);
    return with_program != kVersionInvalid && with_program != kVersionSecondNewer;
  }

 private:
  void Fail(const std::string& line) {
    log_.Line(line);
    failed_ = true;
  }

  CopyLog& log_;
  bool same_version_;
  const Versions& program_;
  const Versions& archive_;
  bool failed_ = false;
};

// Each part is trimmed and must have 1 to 9 digits, so it fits in uint32_t. "1..2" and "1.2." fail
// on an empty part, and " 1 . 2 " gives [1, 2].
std::optional<std::vector<uint32_t>> VersionParts(const std::string& text) {
  std::vector<uint32_t> parts;
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  size_t start = 0;
  while (start <= trimmed.size()) {
    size_t dot = trimmed.find('.', start);
    if (dot == std::string::npos) dot = trimmed.size();
    std::string part = Trim(trimmed.substr(start, dot - start));
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    parts.push_back(static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10)));
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::string CopyOkLine(const std::string& value) { return "OK: copia del file " + value + " avvenuta correttamente"; }
std::string SourceMissingLine(const std::string& value) {
  return "* Errore: il file " + value + " non \xE8 presente nella cartella setup";
}
std::string CopyFailedLine(const std::string& value) { return "* Errore: impossibile copiare il file " + value; }
std::string ReleaseStartLine(const std::string& now, const std::string& version) {
  return "--- " + now + " - Inizio Aggiornamento versione: " + version + kReleaseRule;
}
std::string ReleaseEndLine(const std::string& now, const std::string& version) {
  return "--- " + now + " - Fine   Aggiornamento versione: " + version + kReleaseRule;
}

int CompareVersions(const std::string& first, const std::string& second) {
  std::optional<std::vector<uint32_t>> a = VersionParts(first);
  std::optional<std::vector<uint32_t>> b = VersionParts(second);
  if (!a || !b) return kVersionInvalid;
  size_t n = std::max(a->size(), b->size());
  a->resize(n, 0);
  b->resize(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if ((*a)[i] > (*b)[i]) return kVersionFirstNewer;
    if ((*a)[i] < (*b)[i]) return kVersionSecondNewer;
  }
  return kVersionEqual;
}

namespace {

bool CopyTables(const std::string& setup_folder, const Versions& program, const Versions& archive, bool same_version,
                const TableRefreshServices& services) {
  const ArchiveContext& ctx = Context();
  pugi::xml_document doc;
  // Without a readable Setup.Xml nothing is copied and the caller gets false.
  if (!doc.load_file(platform::HostPath(setup_folder + "\\Setup.Xml").c_str())) {
    platform::MessageBox(kSetupReadError, "DATMOVE", platform::kMbOk | platform::kMbIconError);
    return false;
  }

  CopyLog log(WorkFilePath(kWorkFolderLog, "COPYTAB", ".LOG", true));
  std::string archive_folder = ctx.archive_drive + ctx.ArchiveFolder();
  std::string tables_folder = ctx.archive_drive + ctx.TablesFolder();
  MakeFolders(archive_folder);
  // The shared folder is created only when one is configured; if it is empty, VELLDB files fail in
  // CopyOne.
  if (!services.shared_db_archive_folder.empty()) MakeFolders(services.shared_db_archive_folder);

  TableCopier copier(log, same_version, program, archive);
  pugi::xml_node tables = doc.select_node("/Files/Tables").node();
  for (pugi::xml_node file : tables.children()) {
    if (file.type() != pugi::node_element) continue;
    std::string value = Attribute(file, "VALUE");
    if (value.empty()) continue;
    // Table files always overwrite (keep_existing is false) and go to the tables folder.
    copier.CopyOne(value, setup_folder, tables_folder, false, IsYes(file, "READONLY"));
  }

  pugi::xml_node releases = doc.select_node("/Files/Releases").node();
  for (pugi::xml_node release : releases.children()) {
    if (release.type() != pugi::node_element) continue;
    std::string version = Attribute(release, "VALUE");
    if (!copier.ReleaseApplies(version)) continue;
    log.Line(ReleaseStartLine(Now(), version));
    for (pugi::xml_node file : release.children()) {
      if (file.type() != pugi::node_element) continue;
      std::string value = Attribute(file, "VALUE");
      if (value.empty()) continue;
      // Release files go to the archive folder, or to the shared folders when marked VELLDB. An
      // existing target is kept unless the entry has OVERWRITE=Y.
      bool shared = IsYes(file, "VELLDB");
      copier.CopyOne(value, shared ? services.shared_db_setup_folder : setup_folder,
                     shared ? services.shared_db_archive_folder : archive_folder, !IsYes(file, "OVERWRITE"),
                     IsYes(file, "READONLY"));
    }
    log.Line(ReleaseEndLine(Now(), version));
  }

  // Any failure stops before ArcVer.Ini is written, so the archive keeps its old version and
  // build, and the next start compares the same values again.
  if (copier.failed()) {
    platform::MessageBox(kCopyFailedMessage, "DATMOVE", platform::kMbOk | platform::kMbIconError);
    return false;
  }
  std::string version_file = archive_folder + "\\ArcVer.Ini";
  // Uses the environment's INI writer when one is supplied, and the platform's writer otherwise.
  auto write = [&](const std::string& key, const std::string& value) {
    if (services.write_ini_value) {
      services.write_ini_value("ARCHIVE", key, version_file, value);
    } else {
      platform::WriteProfileString("ARCHIVE", key, value, version_file);
    }
  };
  // After this, the next start finds an equal version with a build that is not lower, and skips
  // the refresh.
  write("VERSION", Trim(program.version));
  write("BUILD", std::to_string(program.build));
  return true;
}

}  // namespace

bool RefreshTables(const std::string& program_drive, const TableRefreshServices& services) {
  const ArchiveContext& ctx = Context();
  // The tables folder is created even when nothing will be copied.
  MakeFolders(ctx.archive_drive + ctx.TablesFolder());
  std::string program_folder = program_drive + ctx.program_base;
  std::string setup_folder = program_folder + "\\SETUP";
  if (!FolderExists(setup_folder) || !platform::PathExists(setup_folder + "\\Setup.Xml")) return true;

  Versions program = ReadVersions(program_folder + "\\LASTVER.INI", "APPLICATION");
  Versions archive = ReadVersions(ctx.archive_drive + ctx.ArchiveFolder() + "\\ArcVer.Ini", "ARCHIVE");
  int comparison = CompareVersions(program.version, archive.version);
  // A version that does not parse, or an archive newer than the program, skips the refresh and
  // lets the run go on: a program at 1.2 with an archive at 1.3 copies nothing.
  if (comparison == kVersionInvalid || comparison == kVersionSecondNewer) return true;
  bool same_version = false;
  // With equal versions the refresh runs only when the program's build is higher, for example
  // program build 120 over archive build 118. same_version then lets ReleaseApplies take the
  // release equal to that version.
  if (comparison == kVersionEqual) {
    if (archive.build >= program.build) return true;
    same_version = true;
  }

  // A missing lock service counts as a lock that cannot be taken, so nothing is ever copied
  // without the exclusive lock.
  if (!services.lock_program_exclusive || !services.lock_program_exclusive()) return false;
  bool copied = CopyTables(setup_folder, program, archive, same_version, services);
  // The lock is released whatever the outcome of the copy.
  if (services.unlock_program_exclusive) services.unlock_program_exclusive();
  return copied;
}

}  // namespace archive
