// A complete demo installation of the VAT-return program's environment in the machine
// root: the drive folders, the registry values, the suite folder with its settings
// files and users database, the program folder with the field-description files, the
// tables folder with the dictionary and message files, the archive folder with one
// company and its service folders, and an empty export folder.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct InstallOptions {
  char program_drive = 'C';
  char archive_drive = 'D';
  std::string root_path = "IVASUITE";  // installation root on the archive drive
  std::string company = "001";         // 1 to 999
  std::string export_folder = "C:\\EXPORT";
  bool force = false;       // replace an installation whose archive holds files
  std::string data_folder;  // host folder with dictionary/ and messages.txt
};

// The user the installation registers; the demo command line runs for it.
constexpr int kDemoUserNumber = 1;

// Where an installation with these options puts things (Windows-form paths).
struct InstallLayout {
  std::string program_base;    // "\IVASUITE\2020\IVA-2020"
  std::string suite_folder;    // "C:\IVASUITE\": DrvUte.ini, drvArc.ini
  std::string users_folder;    // "D:\IVASUITE\": the users database
  std::string program_folder;  // "C:\IVASUITE\2020\IVA-2020"
  std::string tables_folder;   // "D:\IVASUITE\2020\IVA-2020\TABELLE"
  std::string archive_folder;  // "D:\IVASUITE\2020\IVA-2020\ARCHIVI"
  std::string company_folder;  // archive folder + "\001"
  std::string export_folder;
};

// Checks the options (drive letters, a root path of plain folder names, a company 1 to
// 999, an export folder "X:\..." without "~" or ".."). False with `error`.
bool CheckInstallOptions(InstallOptions& options, std::string* error);
InstallLayout LayoutOf(const InstallOptions& options);

// The nine words that run the transfer on this installation for `user`:
// program drive, archive drive, export folder ("~" for blanks), company, option rows 0,
// accumulate 0, log output 0, the user, lock switch 0.
std::string DemoCommandLine(const InstallOptions& options, int user);

// Installs. `progress` gets one line per step. Nothing is written when the sources do
// not compile or when the archive folder already holds files and `force` is not set;
// with `force` the archive folder is emptied first. False with `error` on failure.
bool Install(const InstallOptions& options, std::vector<std::string>* progress, std::string* error);

// Records the program folder in the registry (platform::RecordedProgramFolder): the
// programs started outside the drives start there. False with `error`.
bool RecordProgramFolder(const InstallLayout& layout, std::string* error);

// The environment setting that names the reference data folder.
constexpr const char* kDataFolderVariable = "DATMOVE_DATA";

// The reference data folder (the one holding "dictionary/" and "messages.txt"), looked
// for in this order: $DATMOVE_DATA (when set, only there); "../share/datmove" beside the
// running executable (an installed copy); the first "data" folder going up from the
// executable (a build inside the source tree); the source tree the tool was built from.
// Empty when none holds a "dictionary" folder. A --data option overrides them all.
std::string FindDataFolder();

}  // namespace tools
