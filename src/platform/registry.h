// The registry, kept in $DATMOVE_ROOT/registry.reg in the registry editor's export
// format ("Windows Registry Editor Version 5.00" or "REGEDIT4" header,
// [HKEY_...\key] sections, "name"="text", "name"=dword:0000000a, hex:/hex(2):/hex(7):
// values, @ for the default value). Reads reload the file when it changed; writes
// replace it atomically. Key and value names compare without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

enum class RegHive { LocalMachine, CurrentUser, ClassesRoot, Users };

enum class RegType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4, DwordBigEndian = 5, MultiString = 7 };

struct RegValue {
  RegType type = RegType::String;
  std::string bytes;  // raw bytes as the registry holds them (strings with their final NUL)

  bool operator==(const RegValue&) const = default;
};

// Reads a value; nothing when the file, key or value is missing. A registry file that
// cannot be parsed raises a message box naming the file and the line, then reads as empty.
std::optional<RegValue> RegistryRead(RegHive hive, const std::string& subkey, const std::string& name);

// Writes a string (stored with its final NUL) or a 32-bit number; creates the key.
// False when the file cannot be written.
bool RegistryWriteString(RegHive hive, const std::string& subkey, const std::string& name,
                         const std::string& value);
bool RegistryWriteDword(RegHive hive, const std::string& subkey, const std::string& name, uint32_t value);

// Name of the default printer: "Device" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\Windows, up to the first ",".
std::string DefaultPrinterName();

}  // namespace platform
