/*
 * Builds the demo installation and supports the commands around it. CheckInstallOptions validates
 * and normalizes InstallOptions in place, and LayoutOf derives every folder from the normalized
 * options. Install runs the whole job. It first compiles both dictionary sets and the message
 * source and inspects the archive without changing anything. It then creates the folders and
 * writes the compiled dictionaries, the message file, the settings files, the users database and
 * the registry values, in that order. It returns at the first failure with a message in *error,
 * keeping whatever earlier steps made. FindDataFolder locates the source data folder that the
 * install and gen-export commands read.
 */
#include "installation.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "command_options.h"
#include "dictionary_compiler.h"
#include "dictionary_source.h"
#include "message_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "users/secret_hasher.h"
#include "users/user_management_db.h"

namespace tools {
namespace fs = std::filesystem;

namespace {

// Registry key under LocalMachine. Install writes a value named after the archive drive, such as
// D:, that holds the root path.
constexpr const char* kRootPathKey = "SOFTWARE\\ZizuDovazOvav_Ezaz\\InstalledProcInfo\\RootPath";
// Key of the current user's Windows settings; its Device value is written only when no default
// printer is found.
constexpr const char* kWindowsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
// Device value of printer name, driver and port, separated by commas.
constexpr const char* kDemoPrinter = "Stampante PDF,winspool,PDF:";
// Service subfolders created under the archive folder.
constexpr const char* kServiceFolders[] = {"LOG", "ELAB", "TMP", "CFG"};

// A folder name of the installation root: no separators, drive marks, wildcards or
// names that climb.
bool PlainFolderName(const std::string& name) {
  // Refuses '.' and '..' and caps the length at 64, so each part is one folder that cannot climb
  // out of the root.
  if (name.empty() || name == "." || name == ".." || name.size() > 64) return false;
  // Names ending in a space or a dot are refused, since Windows drops those characters from folder
  // names.
  if (name.back() == ' ' || name.back() == '.') return false;
  for (unsigned char c : name) {
    // Control characters and the listed marks fail. '~' is among them because DemoCommandLine
    // writes spaces as '~', so a '~' on that command line can only stand for a space.
    if (c < 0x20 || std::string("\\/:*?\"<>|~").find(static_cast<char>(c)) != std::string::npos) return false;
  }
  return true;
}

// Splits on both separators and keeps empty parts: 'A//B' gives 'A', '', 'B'; 'A/' gives 'A', '';
// an empty path gives one empty part. Callers then reject doubled or trailing separators through
// PlainFolderName.
std::vector<std::string> SplitFolders(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

// Drive('D') gives 'D:' with no separator; callers append the path.
std::string Drive(char letter) { return std::string(1, letter) + ":"; }

// Every regular file under the host folder (recursively); stops after `limit`.
std::vector<std::string> FilesUnder(const fs::path& folder, size_t limit) {
  std::vector<std::string> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return found;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) {
      found.push_back(it->path().lexically_relative(folder).string());
      if (found.size() >= limit) break;
    }
  }
  return found;
}

// Reads data_folder/dictionary/iva.dict for the set IVA and dmv.dict for any other code; every
// source error goes into *error, one per line.
bool CompileSet(const std::string& data_folder, const std::string& set_code, DictionarySource* source,
                std::string* error) {
  std::string name = set_code == "IVA" ? "iva.dict" : "dmv.dict";
  std::vector<SourceError> errors =
      ReadDictionarySource((fs::path(data_folder) / "dictionary" / name).string(), set_code, source);
  if (errors.empty()) return true;
  *error = "the dictionary source does not compile:";
  for (const SourceError& e : errors) *error += "\n  " + platform::Cp1252ToUtf8(e.Message());
  return false;
}

// The two sets are loaded into one dictionary: a table or file number may belong to one
// set only.
bool CheckSetsApart(const DictionarySource& a, const DictionarySource& b, std::string* error) {
  for (const SourceTable& t : b.tables) {
    if (a.FindTable(t.number)) {
      *error = "table " + std::to_string(t.number) + " is in both sets " + a.set_code + " and " + b.set_code;
      return false;
    }
  }
  for (const SourceFile& f : b.files) {
    if (a.FindFile(f.number)) {
      *error = "file " + std::to_string(f.number) + " is in both sets " + a.set_code + " and " + b.set_code;
      return false;
    }
  }
  return true;
}

// On failure the message names the file, the section and the key.
bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value,
              std::string* error) {
  if (platform::WriteProfileString(section, key, value, file)) return true;
  *error = file + ": cannot write [" + section + "] " + key;
  return false;
}

// The program entries the run asks user management about, and the demo user.
bool SetUpUsersDatabase(const InstallOptions& options, const InstallLayout& layout, std::vector<std::string>* progress,
                        std::string* error) {
  // Both Initialize and Create take the access code from AccessCodeSetting.
  users::UserManagementDb db(users::PasswordHasher());
  std::string code = users::AccessCodeSetting();
  // The file in the users folder, or the one on the server the record-store setting names.
  bool exists = db.Exists(layout.users_folder);
  // An existing database is opened and a missing one created, so a repeated install keeps its
  // users.
  if (exists ? !db.Initialize(code, layout.users_folder) : !db.Create(code, layout.users_folder)) {
    *error = "users database in " + layout.users_folder + ": " + db.LastError();
    return false;
  }
  std::string archive_drive = Drive(options.archive_drive);
  // The root path without a drive, such as \IVASUITE, on which the tables and shared entries build
  // their CompletePath.
  std::string suite = "\\" + options.root_path;

  // The program entry has the program drive as its Drive, while its data, archive and key drives
  // are all the archive drive.
  users::ProgramEntry program;
  program.Key = "IVA";
  program.Year = "2020";
  program.name = "IVA 2020";
  program.DatiDrive = archive_drive;
  program.Drive = Drive(options.program_drive);
  program.CompletePath = layout.program_base;
  program.FileName = "IVA2020.EXE";
  program.ArchiveDrive = archive_drive;
  program.KeyDrive = archive_drive;
  // The suite's tables database (procedure 37): its first folder holds ServerConfig.ini.
  users::ProgramEntry tables;
  tables.Key = "PRG37";
  tables.name = "Tabelle della procedura";
  tables.DatiDrive = tables.Drive = tables.ArchiveDrive = tables.KeyDrive = archive_drive;
  tables.CompletePath = suite + "\\TABELLE";
  // The suite's shared database (procedure 16): folder of the "DB_" files.
  users::ProgramEntry shared;
  shared.Key = "VELLDB";
  shared.name = "Archivi comuni";
  shared.DatiDrive = shared.Drive = shared.ArchiveDrive = shared.KeyDrive = archive_drive;
  shared.CompletePath = suite + "\\VELLDB";
  // All three entries are put on every install; the first failure stops the setup.
  for (users::ProgramEntry* p : {&program, &tables, &shared}) {
    if (!db.PutProgram(*p)) {
      *error = "users database: program " + p->FullKey() + ": " + db.LastError();
      return false;
    }
  }
  // A user already holding the demo number is kept as it is; the demo user is added only when
  // missing, and progress then says '(kept)'.
  std::optional<users::UmUser> user = db.GetUserByNumber(kDemoUserNumber);
  if (!user) {
    users::UmUser demo;
    demo.number = kDemoUserNumber;
    demo.name = "DEMO";
    demo.alias = "DEMO";
    // No password: the demo user signs in only by number, handed over on the command line.
    if (!db.AddUser(demo, "")) {
      *error = "users database: user " + std::to_string(kDemoUserNumber) + ": " + db.LastError();
      return false;
    }
  }
  // The grant runs also for a kept user.
  if (!db.GrantProgram(kDemoUserNumber, program.FullKey(), "*")) {
    *error = "users database: right of user " + std::to_string(kDemoUserNumber) + ": " + db.LastError();
    return false;
  }
  progress->push_back("users database " + layout.users_folder + users::kUsersDatabaseFileName + ": program " +
                      program.FullKey() + ", user " + std::to_string(kDemoUserNumber) + (user ? " (kept)" : " DEMO"));
  return true;
}

}  // namespace

bool CheckInstallOptions(InstallOptions& options, std::string* error) {
  // Drives are uppercased in place by ASCII arithmetic, so 'd' becomes 'D'; anything outside A to
  // Z fails.
  for (char* drive : {&options.program_drive, &options.archive_drive}) {
    char c = *drive;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') {
      *error = "a drive is one letter A to Z";
      return false;
    }
    *drive = c;
  }
  // Leading and trailing separators are dropped, then the parts are checked and joined with
  // backslashes: '/IVA/2020/' becomes 'IVA\2020'. An empty root or a doubled separator yields an
  // empty part and fails.
  std::string root = options.root_path;
  while (!root.empty() && (root.front() == '\\' || root.front() == '/')) root.erase(0, 1);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  std::string joined;
  for (const std::string& part : SplitFolders(root)) {
    if (!PlainFolderName(part)) {
      *error = "root path '" + options.root_path + "' is not a path of plain folder names";
      return false;
    }
    joined += (joined.empty() ? "" : "\\") + part;
  }
  options.root_path = joined;

  // One to three digits with a value of at least 1. The value is zero-padded to three digits: '7'
  // becomes '007', while '0' and '000' fail. With at most three digits, stoi cannot overflow.
  const std::string& company = options.company;
  if (company.empty() || company.size() > 3 || company.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(company) < 1) {
    *error = "company '" + company + "' is not a number 1 to 999";
    return false;
  }
  options.company = std::string(3 - company.size(), '0') + company;

  // Must start with a drive letter, a colon and a separator. The drive letter is uppercased and
  // the rest joined with backslashes: 'c:/Export' gives 'C:\Export', 'C:\' stays 'C:\', and
  // 'C:\EXPORT\' fails on its empty last part.
  std::string folder = options.export_folder;
  if (folder.size() < 3 || !((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) ||
      folder[1] != ':' || (folder[2] != '\\' && folder[2] != '/')) {
    *error = "export folder '" + folder + "' is not a Windows path such as C:\\EXPORT";
    return false;
  }
  std::string normal = std::string(1, static_cast<char>(std::toupper(folder[0]))) + ":";
  std::vector<std::string> parts = SplitFolders(folder.substr(3));
  for (const std::string& part : parts) {
    // A single empty part means the path is the drive root itself, such as C:\.
    if (part.empty() && parts.size() == 1) break;  // the drive's root folder
    if (!PlainFolderName(part)) {
      *error = "export folder '" + folder + "' holds a name that cannot be passed on the command line";
      return false;
    }
    normal += "\\" + part;
  }
  // Only the drive root reaches this point as just 'C:', so it gets its separator back.
  if (normal.size() == 2) normal += "\\";
  options.export_folder = normal;
  return true;
}

// Expects normalized options. With drives C and D, root IVASUITE and company 001: program folder
// C:\IVASUITE\2020\IVA-2020, suite C:\IVASUITE\, users D:\IVASUITE\, tables
// D:\IVASUITE\2020\IVA-2020\TABELLE, company D:\IVASUITE\2020\IVA-2020\ARCHIVI\001.
InstallLayout LayoutOf(const InstallOptions& options) {
  InstallLayout layout;
  std::string program = Drive(options.program_drive);
  std::string archive = Drive(options.archive_drive);
  layout.program_base = "\\" + options.root_path + "\\2020\\IVA-2020";
  // Suite and users folders use only the first part of the root path and end in a backslash, so
  // file names are appended directly. The users folder is the suite folder with its two-character
  // drive replaced by the archive drive.
  layout.suite_folder = program + "\\" + SplitFolders(options.root_path)[0] + "\\";
  layout.users_folder = archive + layout.suite_folder.substr(2);
  layout.program_folder = program + layout.program_base;
  layout.tables_folder = archive + layout.program_base + "\\TABELLE";
  layout.archive_folder = archive + layout.program_base + "\\ARCHIVI";
  layout.company_folder = layout.archive_folder + "\\" + options.company;
  layout.export_folder = options.export_folder;
  return layout;
}

// Spaces in the export folder become '~' so the folder stays one word, and the company goes back
// to a plain number. With drives C and D, folder C:\MY EXPORT, company 001 and user 1, the result
// is 'C D C:\MY~EXPORT 1 0 0 0 1 0'.
std::string DemoCommandLine(const InstallOptions& options, int user) {
  std::string folder = options.export_folder;
  for (char& c : folder) {
    if (c == ' ') c = '~';
  }
  return std::string(1, options.program_drive) + " " + std::string(1, options.archive_drive) + " " + folder + " " +
         std::to_string(std::stoi(options.company)) + " 0 0 0 " + std::to_string(user) + " 0";
}

bool Install(const InstallOptions& given, std::vector<std::string>* progress, std::string* error) {
  // Works on a normalized copy, so callers may pass options that were never checked.
  InstallOptions options = given;
  if (!CheckInstallOptions(options, error)) return false;
  InstallLayout layout = LayoutOf(options);

  // Everything that can fail without touching the machine comes first.
  DictionarySource iva, dmv;
  if (!CompileSet(options.data_folder, "IVA", &iva, error)) return false;
  if (!CompileSet(options.data_folder, "DMV", &dmv, error)) return false;
  if (!CheckSetsApart(iva, dmv, error)) return false;
  std::vector<MessageEntry> messages;
  std::vector<SourceError> message_errors =
      ReadMessageSource((fs::path(options.data_folder) / "messages.txt").string(), &messages);
  if (!message_errors.empty()) {
    *error = "the message source does not compile:";
    for (const SourceError& e : message_errors) *error += "\n  " + platform::Cp1252ToUtf8(e.Message());
    return false;
  }

  fs::path archive_host = platform::HostPath(layout.archive_folder);
  // At most three entries are collected; they serve only the emptiness test and the refusal
  // message.
  std::vector<std::string> user_files = FilesUnder(archive_host, 3);
  if (!user_files.empty()) {
    if (!options.force) {
      *error = "the archive " + layout.archive_folder + " already holds files (" + user_files[0] +
               (user_files.size() > 1 ? ", ..." : "") + "); nothing was changed. Use --force to replace it.";
      return false;
    }
    std::error_code ec;
    // Each entry directly under the archive is removed with everything below it. The archive
    // folder itself stays, and the users database and export folder lie elsewhere, so they
    // survive.
    for (fs::directory_iterator it(archive_host, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code remove_ec;
      fs::remove_all(it->path(), remove_ec);
      if (remove_ec) {
        *error = "cannot empty the archive " + layout.archive_folder + ": " + remove_ec.message();
        return false;
      }
    }
    progress->push_back("emptied the archive " + layout.archive_folder);
  }

  // Created in this order; the first failure stops the install and leaves the folders made so far.
  std::vector<std::string> folders = {layout.suite_folder,  layout.users_folder,   layout.program_folder,
                                      layout.tables_folder, layout.archive_folder, layout.company_folder};
  for (const char* service : kServiceFolders) folders.push_back(layout.archive_folder + "\\" + service);
  folders.push_back(layout.export_folder);
  for (const std::string& folder : folders) {
    if (!MakeFolderPath(folder, error)) return false;
  }
  progress->push_back("folders: program " + layout.program_folder + ", archive " + layout.archive_folder +
                      ", company " + options.company + ", export " + layout.export_folder);

  for (const DictionarySource* source : {&iva, &dmv}) {
    // The IVA set is written first, each set into the tables and program folders.
    if (!WriteDictionary(CompileDictionary(*source), layout.tables_folder, layout.program_folder, error)) return false;
    progress->push_back("dictionary " + source->set_code + ": " + std::to_string(source->tables.size()) + " tables, " +
                        std::to_string(source->fields.size()) + " fields");
  }
  std::string message_file = layout.tables_folder + "\\MSGTAB.BTR";
  if (!WriteMessageFile(messages, message_file, error)) return false;
  progress->push_back("message file " + message_file + ": " + std::to_string(messages.size()) + " messages");

  // Settings files: where the users database lives, the options file, the SQL settings.
  std::string archive_drive = Drive(options.archive_drive);
  // DrvUte.ini and drvArc.ini are written on every install. The options file and the server
  // settings below are written only when missing, so edits to them survive a reinstall.
  if (!WriteIni(layout.suite_folder + "DrvUte.ini", "Drive", "DbUtenti", archive_drive, error) ||
      !WriteIni(layout.suite_folder + "drvArc.ini", "Drive", "ArchiviUNC", archive_drive, error)) {
    return false;
  }
  std::string options_file = archive_drive + "\\" + options.root_path + "\\Options.ini";
  if (!platform::PathExists(options_file) && !WriteIni(options_file, "OPTIONS", "AbilitaMessaggiDebug", "0", error)) {
    return false;
  }
  std::string server_file = layout.users_folder + "ServerConfig.ini";
  if (!platform::PathExists(server_file) && (!WriteIni(server_file, "Instance", "Name", "VERUZARADO", error) ||
                                             !WriteIni(server_file, "VERUZARADO", "DbUnico", "N", error) ||
                                             !WriteIni(server_file, "VERUZARADO", "TipoSql", "SQLSERVER", error) ||
                                             !WriteIni(server_file, "VERUZARADO", "MachineName", "LOCALHOST", error))) {
    return false;
  }
  progress->push_back("settings: " + layout.suite_folder + "DrvUte.ini, drvArc.ini, " + options_file + ", " +
                      server_file);

  // The users database is set up after the settings files.
  if (!SetUpUsersDatabase(options, layout, progress, error)) return false;

  // The value is named after the archive drive, such as D:, and holds the normalized root path.
  if (!platform::RegistryWriteString(platform::RegHive::LocalMachine, kRootPathKey, archive_drive, options.root_path)) {
    *error = "cannot write the registry " + (platform::MachineRoot() / "registry.reg").string();
    return false;
  }
  // A default printer is set only when none is found, and the name is read back so progress shows
  // what the system now reports.
  std::string printer = platform::DefaultPrinterName();
  if (printer.empty()) {
    if (!platform::RegistryWriteString(platform::RegHive::CurrentUser, kWindowsKey, "Device", kDemoPrinter)) {
      *error = "cannot write the registry " + (platform::MachineRoot() / "registry.reg").string();
      return false;
    }
    printer = platform::DefaultPrinterName();
  }
  if (!RecordProgramFolder(layout, error)) return false;
  progress->push_back("registry: RootPath " + archive_drive + " = " + options.root_path + ", default printer " +
                      printer + ", program folder " + layout.program_folder);
  return true;
}

// Stores the program folder in the LocalMachine registry under the platform's program-folder key;
// it takes only a layout. On failure the message names the registry file.
bool RecordProgramFolder(const InstallLayout& layout, std::string* error) {
  if (platform::RegistryWriteString(platform::RegHive::LocalMachine, platform::kProgramFolderKey,
                                    platform::kProgramFolderValue, layout.program_folder)) {
    return true;
  }
  *error = "cannot write the registry " + platform::RegistryFilePath().string();
  return false;
}

namespace {

// A folder counts as the data folder when it has a dictionary subfolder; an empty path never does.
bool IsDataFolder(const fs::path& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder / "dictionary", ec);
}

}  // namespace

std::string FindDataFolder() {
  // A non-empty kDataFolderVariable decides alone: if it does not name a data folder, the result
  // is empty and no search follows.
  if (const char* setting = std::getenv(kDataFolderVariable); setting != nullptr && *setting != '\0')
    return IsDataFolder(setting) ? fs::path(setting).string() : "";
  std::error_code ec;
  // /proc/self/exe gives the executable's path on Linux; when it cannot be read, only the
  // compiled-in source folder is tried.
  const fs::path here = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Installed: <prefix>/bin/datmove-tool and <prefix>/share/datmove.
    const fs::path installed = here.parent_path().parent_path() / "share" / "datmove";
    if (IsDataFolder(installed)) return installed.string();
    // A build folder inside the source tree.
    for (fs::path folder = here.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      if (IsDataFolder(folder / "data")) return (folder / "data").string();
      if (folder == folder.root_path()) break;
    }
  }
#ifdef DATMOVE_SOURCE_DATA
  // A build folder anywhere else: the source tree it was built from.
  if (IsDataFolder(DATMOVE_SOURCE_DATA)) return DATMOVE_SOURCE_DATA;
#endif
  // Empty means not found; both commands report this and exit 1.
  return "";
}

}  // namespace tools
