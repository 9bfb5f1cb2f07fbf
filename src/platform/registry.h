// The registry, kept in $DATMOVE_ROOT/registry.reg in the registry editor's export
// format ("Windows Registry Editor Version 5.00" or "REGEDIT4" header,
// [HKEY_...\key] sections, "name"="text", "name"=dword:0000000a, hex:/hex(2):/hex(7):
// values, @ for the default value). Reads reload the file when it changed; writes
// replace it atomically. Key and value names compare without regard to case.
//
// Reading: hives may be written in full or as HKLM, HKCU, HKCR, HKU; ";" starts a
// comment line; hex data may go on over lines ending in "\"; "[-key]" and "name"=-
// remove. Values are held as the ANSI registry functions return them: text in
// Windows-1252 (a version 5.00 file is Unicode text, UTF-16LE or UTF-8; a REGEDIT4 file
// is ANSI), "text" values with their final NUL, hex data byte for byte, except string
// types (hex(1), hex(2), hex(7)) in a version 5.00 file whose data is UTF-16LE as the
// editor writes it (even length, every second byte 0), which become ANSI.
// Writing: the whole file is rewritten as REGEDIT4 (ANSI, CR LF), every key and value
// kept; a file that cannot be parsed is never overwritten (the write fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace platform {

enum class RegHive { LocalMachine, CurrentUser, ClassesRoot, Users };

enum class RegType : uint32_t {
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  DwordBigEndian = 5,
  MultiString = 7
};

struct RegValue {
  RegType type = RegType::String;
  std::string bytes;  // raw bytes as the registry holds them (strings with their final NUL)

  bool operator==(const RegValue&) const = default;
};

// Reads a value; nothing when the file, key or value is missing. A registry file that
// cannot be parsed raises a message box naming the file and the line, then reads as empty.
std::optional<RegValue> RegistryRead(RegHive hive, const std::string& subkey, const std::string& name);

// Writes a string (stored with its final NUL) or a 32-bit number; creates the key.
// False when the file cannot be written or cannot be parsed.
bool RegistryWriteString(RegHive hive, const std::string& subkey, const std::string& name, const std::string& value);
bool RegistryWriteDword(RegHive hive, const std::string& subkey, const std::string& name, uint32_t value);

// The registry file ($DATMOVE_ROOT/registry.reg, absolute).
std::filesystem::path RegistryFilePath();

// How many values the key holds (0 when the file or the key is missing).
[[nodiscard]] size_t RegistryValueCount(RegHive hive, const std::string& subkey);

// Where the default printer is kept: the value kDefaultPrinterValue of this key of
// HKEY_CURRENT_USER.
inline constexpr const char* kDefaultPrinterKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
inline constexpr const char* kDefaultPrinterValue = "Device";

// Name of the default printer: "Device" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\Windows, up to the first ",".
std::string DefaultPrinterName();

}  // namespace platform
