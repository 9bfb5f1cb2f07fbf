/*
 * Implements the show command. After checking the options, it reads the installation from the
 * registry into archive::Context() and loads the "IVA" field dictionary and descriptors. It then
 * reads the declaration through ReadDeclarationView and prints it as text or writes it as a page.
 * The order is required: the machine root and record store are settled first, the context is
 * filled before the dictionary loads from its program drive, and the dictionary is loaded before a
 * table filter is checked or the view is read.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/file_utilities.h"
#include "command_options.h"
#include "commands.h"
#include "declaration_report.h"
#include "declaration_view.h"
#include "env/settings.h"
#include "installation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recman/store_choice.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "usage: datmove-tool show DECL [--table T] [--module M] [--html FILE] [--company N]\n"
    "                        [--root DIR]\n"
    "\n"
    "Shows one declaration of the VAT-return archive as the program holds it: the marks\n"
    "and stamps of its status record by name, then its records table by table and module\n"
    "by module, each field with its number, description, type and value (amounts with\n"
    "their decimals, dates as day/month/year, flags as X). Beside a field that the\n"
    "transfer registered stands its entry of the register of transferred fields\n"
    "(COLORDATA<number>.XML): the value and where it came from, CTB (accounting) or ANTI\n"
    "(anti-avoidance). A field whose stored value differs from its entry, changed by a\n"
    "user since, is marked with '*'.\n"
    "\n"
    "DECL is the declaration number (1 to 9999, as the logs print it) or the taxpayer's\n"
    "tax code; a tax code with more than one declaration lists them for the number.\n"
    "\n"
    "  --table T    only the records of table T (1 to 999)\n"
    "  --module M   only the records of module M (0 the main module, 1 to 9999 an\n"
    "               intercalare)\n"
    "  --html FILE  write one printable page (XHTML, self-contained) to FILE (host path or\n"
    "               Windows-form path) instead of the text on standard output\n"
    "  --company N  the company, 1 to 999 (default 1)\n"
    "  --root DIR   the machine root (default $DATMOVE_ROOT)\n"
    "\n"
    "The installation is the one whose program folder the registry records; the record\n"
    "store is the one the record-store setting names, files or server. Nothing is written\n"
    "to the archive: record files are opened read-only and read without locks.\n"
    "Exit status: 0 shown, 1 unknown declaration or an archive that cannot be read,\n"
    "2 wrong usage.\n";

int Usage(const std::string& error) { return UsageError("show", kHelp, error); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "datmove-tool show: %s\n", platform::Cp1252ToUtf8(message).c_str());
  return 1;
}

// Accepts 1 to 16 ASCII letters and digits, so both a number such as "42" and a tax code pass;
// ReadDeclarationView tells the two apart.
bool IsDeclarationWord(const std::string& word) {
  if (word.empty() || word.size() > 16) return false;
  for (char c : word) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string RegistryText(const std::string& subkey, const std::string& name) {
  auto value = platform::RegistryRead(platform::RegHive::LocalMachine, subkey, name);
  if (!value) return "";
  std::string text = value->bytes;
  // The text is cut at the first NUL, so a stored "IVASUITE\0" compares as "IVASUITE"; a missing
  // value gives an empty text.
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// Fills the archive context from the registry: the recorded program folder gives the
// program drive and base, the drive whose recorded installation root is the base's and
// that holds its archive folder is the archive drive.
bool LocateInstallation(const std::string& company, std::string* error) {
  const std::string folder = platform::RecordedProgramFolder();
  // Requires the form "X:\" with at least one more character; anything shorter counts as no
  // installation.
  if (folder.size() < 4 || folder[1] != ':' || folder[2] != '\\') {
    *error = "no installation recorded in the registry " + platform::RegistryFilePath().string();
    return false;
  }
  archive::ArchiveContext& context = archive::Context();
  context.program_drive = folder.substr(0, 2);
  context.program_base = folder.substr(2);
  context.company_code = company;
  // Takes the first folder of the base, so "\IVASUITE\2020\IVA-2020" gives "IVASUITE"; with no
  // second backslash, the whole rest is taken.
  const std::string root = context.program_base.substr(1, context.program_base.find('\\', 1) - 1);
  // Drives are tried from A to Z, and the first one whose recorded root matches (ignoring case)
  // and that holds the archive folder becomes the archive drive.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    if (!platform::SameNameIgnoringCase(RegistryText(env::kInstalledRootKey, drive), root)) continue;
    if (!archive::FolderExists(drive + context.ArchiveFolder())) continue;
    context.archive_drive = drive;
    break;
  }
  if (context.archive_drive.empty()) {
    *error = "no drive holds the archive folder of the installation " + folder;
    return false;
  }
  // The company folder is checked here, so a wrong --company fails before any record file is
  // opened.
  if (!archive::FolderExists(context.archive_drive + context.ArchiveFolder() + "\\" + company)) {
    *error = "company " + company + " has no archive folder in " + context.archive_drive + context.ArchiveFolder();
    return false;
  }
  return true;
}

// Does nothing and returns, so reaching the dictionary's fatal end leaves control with this
// command.
void FatalEndReturns() {}

}  // namespace

int ShowCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  if (!ParseCommandOptions(args, {"--table", "--module", "--html", "--company", "--root"}, {"--help"}, &options,
                           &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.positional.size() != 1) return Usage("give one declaration: its number or tax code");
  const std::string declaration = options.positional[0];
  if (!IsDeclarationWord(declaration)) return Usage("'" + declaration + "' is no declaration number or tax code");
  ViewRequest request;
  request.declaration = declaration;
  int number = 0;
  if (options.Has("--table")) {
    if (!ParseOptionNumber(options.Get("--table"), 5, 1, 999, &number)) return Usage("--table takes a table number 1 to 999");
    request.table = number;
  }
  if (options.Has("--module")) {
    if (!ParseOptionNumber(options.Get("--module"), 5, 0, 9999, &number)) return Usage("--module takes a module 0 to 9999");
    request.module = number;
  }
  int company = 1;
  if (options.Has("--company") && !ParseOptionNumber(options.Get("--company"), 5, 1, 999, &company))
    return Usage("--company takes a company 1 to 999");
  if (options.Has("--html") && options.Get("--html").empty()) return Usage("--html needs a file");
  // --root takes effect by overriding DATMOVE_ROOT for this process (the final 1 replaces any
  // value already set) before the store choice and the registry are read below.
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);

  const recman::StoreChoice store = recman::ChosenStore();
  if (!store.error.empty()) return Fail("the record-store setting cannot be used: " + store.error);
  char code[8];
  // Company 1 becomes "001", the three-digit code that names the company's archive folder; 999
  // leaves room in the buffer.
  std::snprintf(code, sizeof code, "%03d", company);
  if (!LocateInstallation(code, &error)) return Fail(error);
  // A dictionary that cannot be loaded is told here, not by ending the process.
  archive::SetDictionaryFatalEnd(&FatalEndReturns);
  // A dictionary that holds no fields for table 1 also counts as not loaded.
  if (!archive::LoadFieldDictionary("IVA", archive::Context().program_drive) || !archive::LoadDescriptors("IVA") ||
      archive::FieldCount(1) == 0) {
    return Fail("the field dictionary of the installation cannot be loaded");
  }
  // A requested table must be in the dictionary; checking it here gives a clear error instead of
  // an empty view.
  if (request.table && archive::FieldCount(*request.table) == 0)
    return Fail("table " + std::to_string(*request.table) + " is not in the field dictionary");
  // The names come from the reference iva.dict only when a data folder is found; otherwise
  // names_source keeps the value ViewRequest gives it.
  if (const std::string data = FindDataFolder(); !data.empty()) request.names_source = data + "/dictionary/iva.dict";

  DeclarationView view;
  // Every outcome other than kRead, an unknown declaration included, ends with status 1 and the
  // error text.
  const ViewOutcome outcome = ReadDeclarationView(request, &view, &error);
  if (outcome != ViewOutcome::kRead) return Fail(error);
  if (options.Has("--html")) {
    const std::string path = PlatformPath(options.Get("--html"));
    // With --html, the page goes to the file in place of the text, and only a confirmation line
    // goes to standard output.
    if (!platform::WriteFileAtomic(path, DeclarationPage(view))) return Fail(path + ": cannot be written");
    std::printf("declaration %s written to %s\n", view.number.c_str(), path.c_str());
    return 0;
  }
  std::fputs(DeclarationText(view).c_str(), stdout);
  return 0;
}

}  // namespace tools
