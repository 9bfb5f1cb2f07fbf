#include "tool_main.h"

#include <cstdio>
#include <cstring>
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

constexpr Command kCommands[] = {
    {"install", InstallCommand, "create a demo installation in the machine root"},
    {"dict", DictionaryCommand, "compile a dictionary source into record files"},
    {"messages", MessagesCommand, "compile the message source into MSGTAB.BTR"},
    {"dump", DumpCommand, "list the records of a record file"},
    {"users", UsersCommand, "administer the users database"},
    {"gen-export", GenExportCommand, "write an export folder of generated taxpayers"},
    {"store", StoreCommand, "tell the record store in use; copy an archive between files and server"},
};

void Usage() {
  std::fprintf(stderr, "usage: datmove-tool <command> [options]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  %-11s %s\n", c.name, c.summary);
}

}  // namespace

int ToolMain(int argc, char** argv) {
  // The commands that read dictionaries or record files do it in the tool's own archive state.
  archive::ArchiveState archive_state;
  const archive::ArchiveStateBinding archive_binding(archive_state);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    try {
      return c.run(Args(argv + 2, argv + argc));
    } catch (const env::FatalMessageEnd&) {
      return 2;  // a fatal message, shown and closed down as in a run
    }
  }
  std::fprintf(stderr, "datmove-tool: unknown command '%s'\n", argv[1]);
  Usage();
  return 2;
}

}  // namespace tools
