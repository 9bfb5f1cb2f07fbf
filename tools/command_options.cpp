/*
 * Shared helpers for the sub-commands. ParseCommandOptions sorts argument words into named values,
 * flags and positional words, checking them against name sets the caller supplies.
 * ParseOptionNumber checks a numeric option. UsageError prints a complaint built from the leading
 * block of a help text and returns exit status 2. PlatformPath turns relative host paths into
 * absolute ones, and MakeFolderPath passes that result through platform::HostPath before it
 * creates the folders.
 */
#include "command_options.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace tools {

bool ParseCommandOptions(const Args& args, const std::set<std::string>& with_value, const std::set<std::string>& flags,
                         CommandOptions* options, std::string* error) {
  *options = CommandOptions();
  // *options is reset before the loop, so a failed parse leaves a partial result rather than the
  // caller's earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-h" && flags.count("--help")) {
      options->flags.insert("--help");
      continue;
    }
    // Words shorter than three characters, such as "--" or "-x", count as positional, as does any
    // word that does not start with "--".
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      options->positional.push_back(word);
      continue;
    }
    std::string name = word;
    std::string value;
    bool inline_value = false;
    if (size_t eq = word.find('='); eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inline_value = true;
    }
    // The duplicate check uses the name before "=", so "--out=a --out b" is refused.
    if (options->Has(name)) {
      *error = "option " + name + " given twice";
      return false;
    }
    if (with_value.count(name)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) {
          *error = "option " + name + " needs a value";
          return false;
        }
        // In the two-word form the next word is taken verbatim as the value, even when it starts
        // with "--". The ++i keeps that word from being read as an option.
        value = args[++i];
      }
      options->values[name] = value;
    } else if (flags.count(name) && !inline_value) {
      options->flags.insert(name);
    } else {
      *error = "unknown option " + word;
      return false;
    }
  }
  return true;
}

bool ParseOptionNumber(const std::string& text, int max_digits, int low, int high, int* value) {
  // Length is checked before conversion. With max_digits 3 and the range 1..200, "0050" fails on
  // length and "050" parses to 50. Signs and blanks fail the digit test.
  if (text.empty() || text.size() > static_cast<size_t>(max_digits)) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::atoi(text.c_str());
  return *value >= low && *value <= high;
}

std::string UsageLines(const std::string& help) {
  const size_t end = help.find("\n\n");
  // The newline that ends the last usage line is kept: "a\nb\n\nopts" gives "a\nb\n". Help text
  // with no blank line is returned whole.
  return end == std::string::npos ? help : help.substr(0, end + 1);
}

int UsageError(const std::string& command, const std::string& help, const std::string& error) {
  std::fprintf(stderr, "datmove-tool %s: %s\n%sRun 'datmove-tool help %s' for its options.\n", command.c_str(),
               error.c_str(), UsageLines(help).c_str(), command.c_str());
  return 2;
}

std::string PlatformPath(const std::string& path) {
  bool windows_form =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // This is the drive-letter test: "D:\X" and "d:" stay as given. Empty text also comes back
  // unchanged.
  if (path.empty() || path[0] == '/' || windows_form) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If absolute() reports an error, the relative path is returned unchanged.
  return ec ? path : absolute.lexically_normal().string();
}

bool MakeFolderPath(const std::string& path, std::string* error) {
  std::error_code ec;
  std::filesystem::path host = platform::HostPath(PlatformPath(path));
  std::filesystem::create_directories(host, ec);
  // is_directory is checked after creation, so a path already taken by something other than a
  // folder is refused even when no error code was set.
  if (ec || !std::filesystem::is_directory(host)) {
    *error = path + ": cannot create the folder" + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  return true;
}

}  // namespace tools
