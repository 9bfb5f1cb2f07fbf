// Option words of the tool's sub-commands: "--name value", "--name=value" and bare
// "--flag" words, plus positional words.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"

namespace tools {

struct CommandOptions {
  std::map<std::string, std::string> values;  // "--name" -> value
  std::set<std::string> flags;                // "--flag" given
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// Sorts `args` by the names that take a value and the names that are flags. A lone
// "-h" stands for "--help" where "--help" is one of the flags. False with `error` for an
// unknown option, a missing value or an option given twice.
bool ParseCommandOptions(const Args& args, const std::set<std::string>& with_value, const std::set<std::string>& flags,
                         CommandOptions* options, std::string* error);

// A number given to an option: at most `max_digits` decimal digits and nothing else,
// within [low, high]. False otherwise.
bool ParseOptionNumber(const std::string& text, int max_digits, int low, int high, int* value);

// The usage lines of a command's help text: its lines up to the first empty one.
std::string UsageLines(const std::string& help);

// A wrong use of `command` ("install", "users", ...): writes "datmove-tool COMMAND:
// ERROR", the command's usage lines and the hint "Run 'datmove-tool help COMMAND' for
// its options." to standard error. Returns 2, the exit status of a wrong use.
int UsageError(const std::string& command, const std::string& help, const std::string& error);

// A host path as the platform's path functions take it: absolute host paths and
// Windows-form paths ("D:\X") stay as they are, relative host paths become absolute.
std::string PlatformPath(const std::string& path);

// Creates the folder (Windows-form or host path) and every missing folder above it.
// False with `error` naming the folder when that fails.
bool MakeFolderPath(const std::string& path, std::string* error);

}  // namespace tools
