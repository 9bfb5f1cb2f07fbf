/*
 * Implements the dict subcommand, which checks a field-dictionary source and can compile it into
 * the dictionary files of its set. Usage is checked in full before the source is read, so a bad
 * option never reads or writes anything. All source errors are printed and end the run with status
 * 1, before anything is written. --check stops after the summary line, before any folder is made.
 * Otherwise both folders are made, and then CompileDictionary and WriteDictionary produce the
 * files.
 */
#include <cstdio>

#include "command_options.h"
#include "commands.h"
#include "dictionary_compiler.h"
#include "dictionary_source.h"
#include "platform/text.h"

namespace tools {
namespace {

constexpr const char* kHelp =
    "usage: datmove-tool dict --source FILE [--set CODE] [--out DIR | --tables-out DIR --program-out DIR]\n"
    "                         [--check]\n"
    "\n"
    "Compiles a field-dictionary source (doc/dictionary-source.md) into the dictionary files\n"
    "of its set: FIL_, IND_, TAB_, CMB_ + set + .BTR (record files of the tables folder)\n"
    "and VET_, ILI_ + set + .TAB (flat files of the program folder).\n"
    "\n"
    "  --source FILE       the source text (UTF-8)\n"
    "  --set CODE          the set code the source must declare (IVA, DMV); needed when\n"
    "                      the source has no set line\n"
    "  --out DIR           write all six files into DIR\n"
    "  --tables-out DIR    write the .BTR files into DIR\n"
    "  --program-out DIR   write the .TAB files into DIR\n"
    "  --check             only check the source; write nothing\n"
    "\n"
    "Folders are host paths or Windows-form paths (D:\\...) of the drive map; missing\n"
    "folders are created, existing dictionary files replaced. Errors name the source file\n"
    "and line. Exit status: 0 done, 1 source errors or a write failure, 2 wrong usage.\n";

// Sends each usage problem to UsageError under the command name "dict", together with this
// command's help text.
int Usage(const std::string& error) { return UsageError("dict", kHelp, error); }

}  // namespace

int DictionaryCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  // The first list names the options that take a value and the second names the bare flags.
  if (!ParseCommandOptions(args, {"--source", "--set", "--out", "--tables-out", "--program-out"}, {"--check", "--help"},
                           &options, &error)) {
    return Usage(error);
  }
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!options.positional.empty()) return Usage("unexpected word '" + options.positional[0] + "'");
  if (!options.Has("--source")) return Usage("--source is required");
  bool check_only = options.Has("--check");
  // --tables-out and --program-out each fall back to --out, so "--out D:\X" alone sets both
  // folders to D:\X.
  std::string tables_out = options.Get("--tables-out", options.Get("--out"));
  std::string program_out = options.Get("--program-out", options.Get("--out"));
  // This is tested on the options as given, because the fallbacks above would otherwise let a
  // specific folder quietly win over --out.
  if (options.Has("--out") && (options.Has("--tables-out") || options.Has("--program-out"))) {
    return Usage("--out cannot be combined with --tables-out or --program-out");
  }
  // Only --check may leave out the folders; --tables-out given alone leaves program_out empty and
  // is refused.
  if (!check_only && (tables_out.empty() || program_out.empty())) {
    return Usage("give --out, or both --tables-out and --program-out (or --check)");
  }

  DictionarySource source;
  std::vector<SourceError> errors = ReadDictionarySource(options.Get("--source"), options.Get("--set"), &source);
  // Every error is printed before any decision is made, so one run reports all of them, each
  // converted from Windows-1252 to UTF-8.
  for (const SourceError& e : errors) {
    std::fprintf(stderr, "%s\n", platform::Cp1252ToUtf8(e.Message()).c_str());
  }
  if (!errors.empty()) {
    std::fprintf(stderr, "datmove-tool dict: %zu error%s; nothing written\n", errors.size(),
                 errors.size() == 1 ? "" : "s");
    return 1;
  }
  // The counts print for --check too, so a check run shows what the source declares.
  std::printf("set %s: %zu files, %zu keys, %zu tables, %zu fields, %zu value lists\n", source.set_code.c_str(),
              source.files.size(), source.keys.size(), source.tables.size(), source.fields.size(),
              source.value_lists.size());
  if (check_only) return 0;

  // Both folders are made before compiling, so an uncreatable folder stops the run before any
  // dictionary file is replaced.
  for (const std::string& folder : {tables_out, program_out}) {
    if (!MakeFolderPath(folder, &error)) {
      std::fprintf(stderr, "datmove-tool dict: %s\n", error.c_str());
      return 1;
    }
  }
  CompiledDictionary dictionary = CompileDictionary(source);
  if (!WriteDictionary(dictionary, PlatformPath(tables_out), PlatformPath(program_out), &error)) {
    std::fprintf(stderr, "datmove-tool dict: %s\n", error.c_str());
    return 1;
  }
  // The paths printed are the same PlatformPath forms passed to WriteDictionary.
  std::printf("written: %s (tables), %s (program)\n", PlatformPath(tables_out).c_str(),
              PlatformPath(program_out).c_str());
  return 0;
}

}  // namespace tools
