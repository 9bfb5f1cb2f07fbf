// Drive map and Windows path translation.
//
// The program keeps Windows shapes for its paths ("D:\IVASUITE\2020\ARCHIVI").
// Drive X: is the folder $DATMOVE_ROOT/drives/x (a symlink there maps it anywhere).
// Existing path components are matched without regard to letter case; components
// that do not exist yet keep the case given. "\" and "/" both separate.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// $DATMOVE_ROOT, or ~/.local/share/datmove when unset.
std::filesystem::path MachineRoot();

// Host folder of drive `letter` (any case): MachineRoot()/drives/<lower letter>.
std::filesystem::path DriveFolder(char letter);

// Host path of a Windows-form path. An absolute host path ("/tmp/x") is taken as it is
// (but still matched case-insensitively below its existing part). A path without drive
// ("\A\B") is on the current directory's drive; a relative one is under the current
// directory. "." and ".." are resolved by name, and ".." never climbs above the drive's
// root. Never fails: a path that cannot exist maps to a host path that does not.
std::filesystem::path HostPath(std::string_view path);

// Windows form of a host path under a drive folder ("D:\A\B"); empty when the path
// lies under no drive folder. A path inside the target of a drive folder that is a
// symlink counts as under that drive.
std::string WindowsPath(const std::filesystem::path& host);

// Windows form of the process's current directory: $DATMOVE_CWD when set (a drive
// path; "/" read as "\"), else the translated working directory when it lies under a
// drive folder, else the program folder the installation recorded (below), else "C:\".
std::string CurrentDirectory();

// The program folder that `datmove-tool install` records (a drive path such as
// "C:\IVASUITE\2020\IVA-2020"): the value kProgramFolderValue of the key
// kProgramFolderKey of HKEY_LOCAL_MACHINE. A run started outside the drives starts there.
inline constexpr const char* kProgramFolderKey = "SOFTWARE\\ZizuDovazOvav_Ezaz\\datmove";
inline constexpr const char* kProgramFolderValue = "ProgramFolder";
// The recorded program folder; empty when none is recorded or it is no drive path.
std::string RecordedProgramFolder();

// "C:\WINDOWS" and "C:\TEMP", both under the drive map.
std::string WindowsDirectory();
std::string TempFolder();

// Case-insensitive equality as Windows file names compare (ASCII and the
// Windows-1252 letters).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The name folded to upper case the same way (for wildcard matching and keys).
std::string FoldNameCase(std::string_view name);

}  // namespace platform
