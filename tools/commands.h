// The sub-commands of datmove-tool. Each takes the words after its name and returns
// the tool's exit status (0 success, 1 failure, 2 wrong usage).
#pragma once

#include <string>
#include <vector>

namespace tools {

using Args = std::vector<std::string>;

int InstallCommand(const Args& args);     // install: a complete demo installation
int DictionaryCommand(const Args& args);  // dict: compile a dictionary source
int MessagesCommand(const Args& args);    // messages: compile the message file
int DumpCommand(const Args& args);        // dump: list the records of a record file
int UsersCommand(const Args& args);       // users: administer the users database
int GenExportCommand(const Args& args);   // gen-export: write an export folder
int StoreCommand(const Args& args);       // store: where the record files are, copy between stores
int CheckCommand(const Args& args);       // check: a run of an export that changes nothing
int ShowCommand(const Args& args);        // show: one declaration through the field dictionary

}  // namespace tools
