/*
 * Dispatches the datmove-tool command line to one command in a fixed table, and writes the
 * overview, the version and per-command help. ToolMain binds one archive state for the whole run
 * and handles --version, -h, --help and help before it looks up a command by the first argument.
 * It then passes the remaining arguments to that command; "help COMMAND" runs the command with the
 * single argument --help. RunCommand turns a fatal message thrown out of a command into exit
 * status 2.
 */
#include "tool_main.h"

#include <cstdio>
#include <string>

#include "archive/archive_state.h"
#include "commands.h"
#include "env/shutdown.h"

namespace tools {
namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* summary;
};

// The table order is the order the overview lists, and FindCommand returns the first entry whose
// name matches exactly.
constexpr Command kCommands[] = {
    {"install", InstallCommand, "create a demo installation in the machine root"},
    {"dict", DictionaryCommand, "compile a dictionary source into record files"},
    {"messages", MessagesCommand, "compile the message source into MSGTAB.BTR"},
    {"dump", DumpCommand, "list the records of a record file"},
    {"users", UsersCommand, "administer the users database"},
    {"gen-export", GenExportCommand, "write an export folder of generated taxpayers"},
    {"store", StoreCommand, "tell the record store in use; copy an archive between files and server"},
    {"check", CheckCommand, "run an export on the archive as datmove would, changing nothing"},
    {"show", ShowCommand, "show one declaration's records, status marks and register entries"},
};

#ifndef DATMOVE_VERSION
// Used when the build defines no version.
#define DATMOVE_VERSION "0"
#endif

void WriteOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: datmove-tool <command> [options]\n"
               "       datmove-tool help [COMMAND] | -h | --help | --version\n\ncommands:\n");
  // Names are left-aligned in 11 columns, so the longest name, gen-export, still leaves a space
  // before its summary.
  for (const Command& c : kCommands) std::fprintf(out, "  %-11s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'datmove-tool help COMMAND' (or 'datmove-tool COMMAND --help') tells a command's options.\n");
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int UnknownCommand(const std::string& name) {
  std::fprintf(stderr, "datmove-tool: unknown command '%s'\nRun 'datmove-tool help' for the commands.\n",
               name.c_str());
  return 2;
}

// Only env::FatalMessageEnd is caught here; whatever a command returns is passed on as the exit
// status.
int RunCommand(const Command& command, const Args& args) {
  try {
    return command.run(args);
  } catch (const env::FatalMessageEnd&) {
    return 2;  // a fatal message, shown and closed down as in a run
  }
}

}  // namespace

int ToolMain(int argc, char** argv) {
  // The commands that read dictionaries or record files do it in the tool's own archive state.
  archive::ArchiveState archive_state;
  // The binding lives until ToolMain returns, so every command runs within the tool's own archive
  // state.
  const archive::ArchiveStateBinding archive_binding(archive_state);
  // With no command at all, the overview goes to standard error as wrong usage.
  if (argc < 2) {
    WriteOverview(stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--version") {
    std::printf("datmove-tool %s\n", DATMOVE_VERSION);
    return 0;
  }
  if (first == "-h" || first == "--help" || (first == "help" && argc == 2)) {
    WriteOverview(stdout);
    return 0;
  }
  if (first == "help") {
    // Only one command name may follow help; for example, "help users store" is rejected.
    if (argc > 3) {
      std::fprintf(stderr, "datmove-tool help: give one command\nusage: datmove-tool help [COMMAND]\n");
      return 2;
    }
    const Command* command = FindCommand(argv[2]);
    return command ? RunCommand(*command, Args{"--help"}) : UnknownCommand(argv[2]);
  }
  const Command* command = FindCommand(first);
  // The command gets the arguments after its name, so "datmove-tool users list" passes
  // Args{"list"}.
  return command ? RunCommand(*command, Args(argv + 2, argv + argc)) : UnknownCommand(first);
}

}  // namespace tools
