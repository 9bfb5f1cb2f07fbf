/*
 * Implements the messages command. It checks the options, parses the whole source, and writes
 * MSGTAB.BTR only when the source has no error. Exit status 2 is for option faults and 1 is for
 * source errors or write failures.
 */
#include <cstdio>

#include "command_options.h"
#include "commands.h"
#include "dictionary_compiler.h"
#include "message_file.h"
#include "platform/text.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "usage: datmove-tool messages --source FILE (--out DIR | --file PATH) [--check]\n"
    "\n"
    "Compiles the message source (data/messages.txt: '<number> <style> <text>' a line,\n"
    "described at the top of that file) into the message file MSGTAB.BTR.\n"
    "\n"
    "  --source FILE   the message source (UTF-8)\n"
    "  --out DIR       write DIR/MSGTAB.BTR (the tables folder of an installation)\n"
    "  --file PATH     write the message file at PATH\n"
    "  --check         only check the source; write nothing\n"
    "\n"
    "Paths are host paths or Windows-form paths of the drive map; a missing folder is\n"
    "created, an existing file replaced. Exit status: 0 done, 1 source errors or a write\n"
    "failure, 2 wrong usage.\n";

int Usage(const std::string& error) { return UsageError("messages", kHelp, error); }

}  // namespace

int MessagesCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  if (!ParseCommandOptions(args, {"--source", "--out", "--file"}, {"--check", "--help"}, &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!options.positional.empty()) return Usage("unexpected word '" + options.positional[0] + "'");
  if (!options.Has("--source")) return Usage("--source is required");
  bool check_only = options.Has("--check");
  if (options.Has("--out") && options.Has("--file")) return Usage("give --out or --file, not both");
  // With --check, a given --out or --file is accepted but has no effect, because the command
  // returns before any path is built.
  if (!check_only && !options.Has("--out") && !options.Has("--file")) return Usage("give --out or --file (or --check)");

  std::vector<MessageEntry> entries;
  std::vector<SourceError> errors = ReadMessageSource(options.Get("--source"), &entries);
  // Each error is printed after conversion back to UTF-8, because the source text it quotes is
  // Windows-1252 by now.
  for (const SourceError& e : errors) std::fprintf(stderr, "%s\n", platform::Cp1252ToUtf8(e.Message()).c_str());
  if (!errors.empty()) {
    std::fprintf(stderr, "datmove-tool messages: %zu error%s; nothing written\n", errors.size(),
                 errors.size() == 1 ? "" : "s");
    return 1;
  }
  // The count is printed in both modes, so --check also tells how many messages the file would
  // hold.
  std::printf("%zu messages\n", entries.size());
  if (check_only) return 0;

  std::string path;
  if (options.Has("--out")) {
    // The --out folder is created first, along with any missing parents; a --file path gets no
    // such step.
    if (!MakeFolderPath(options.Get("--out"), &error)) {
      std::fprintf(stderr, "datmove-tool messages: %s\n", error.c_str());
      return 1;
    }
    path = JoinPath(PlatformPath(options.Get("--out")), "MSGTAB.BTR");
  } else {
    path = PlatformPath(options.Get("--file"));
  }
  if (!WriteMessageFile(entries, path, &error)) {
    std::fprintf(stderr, "datmove-tool messages: %s\n", error.c_str());
    return 1;
  }
  std::printf("written: %s\n", path.c_str());
  return 0;
}

}  // namespace tools
