/*
 * Implements the gen-export command. It parses and range-checks the command options into
 * ExportGeneratorOptions, finds the data folder and loads the export layout from it, then passes
 * layout, options and target folder to WriteExportFolder. Every option check runs before anything
 * is written, so a usage error or a missing data folder leaves the disk untouched. --root is
 * applied through the DATMOVE_ROOT environment variable before the --out path is mapped to a host
 * folder, so the mapping sees the chosen root. After writing, it prints the summary: records per
 * file, each planted fault with its expected log row, and a warning for each other file in the
 * folder.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_options.h"
#include "commands.h"
#include "export_generator.h"
#include "installation.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tools {
namespace {

// Printed in full for --help, and handed to UsageError with every usage error.
constexpr const char* kHelp =
    "usage: datmove-tool gen-export --out FOLDER [--root DIR] [--taxpayers N] [--seed S]\n"
    "                               [--files ANAGRA,IVADAT,IVA_VB,IVA_VI,IVA_AE,IVA_VL,IVA_VP]\n"
    "                               [--faults K] [--data DIR]\n"
    "\n"
    "Writes an accounting export folder of made-up taxpayers: persons (16-character tax\n"
    "codes) and companies (11 digits) of the three regimes, ANAGRA and IVADAT records\n"
    "(main module, and intercalari of kinds 1 and 2 for regime 3), detail records of\n"
    "IVA_VB, IVA_VI and IVA_VL, anti-avoidance records of IVA_AE and IVA_VP. Every value\n"
    "respects the module-kind masks of the DMV dictionary, so a clean export transfers\n"
    "without refusals. The same options always give the same bytes.\n"
    "\n"
    "  --out FOLDER     the export folder: a host path or a Windows-form path of the\n"
    "                   drive map (C:\\EXPORT); created when missing; files of the same\n"
    "                   names are replaced\n"
    "  --root DIR       the machine root of the drive map (default $DATMOVE_ROOT)\n"
    "  --taxpayers N    number of taxpayers, 0 to 200000 (default 20)\n"
    "  --seed S         seed, 0 to 4294967295 (default 1)\n"
    "  --files LIST     the files to write, comma-separated (default all seven)\n"
    "  --faults K       also plant K records of every fault kind in every file it applies\n"
    "                   to: blank code, invalid tax code, type 5 or more, unknown\n"
    "                   taxpayer, other declaration type, regime mismatch, value refused\n"
    "                   by the module-kind mask, intercalare 0, intercalare of the other\n"
    "                   kind (0 to 1000, default 0)\n"
    "  --data DIR       the source tree's data folder (dictionary/dmv.dict); found by\n"
    "                   default above the executable\n"
    "\n"
    "Prints the records written per file and every planted fault with the log row it\n"
    "should get. Exit status: 0 written, 1 failure, 2 wrong usage.\n";

// Every option error returns through here, and its return value becomes the command's exit status.
int Usage(const std::string& error) { return UsageError("gen-export", kHelp, error); }

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long* value) {
  // An empty text is refused rather than read as 0. The cap of 12 digits keeps the value at most
  // 999999999999, far below overflow for strtoull, so the range check sees the exact number.
  if (text.empty() || text.size() > 12) return false;
  // Only digits pass, because strtoull would otherwise accept leading spaces and a '+' or '-'
  // sign.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::strtoull(text.c_str(), nullptr, 10);
  // Both bounds are inclusive: with high 4294967295, '4294967295' passes and '4294967296' fails.
  return *value >= low && *value <= high;
}

}  // namespace

int GenExportCommand(const Args& args) {
  CommandOptions options;
  std::string error;
  // The first list holds options that take a value, the second bare flags; a parse failure reaches
  // the user with the parser's message.
  if (!ParseCommandOptions(args, {"--out", "--root", "--taxpayers", "--seed", "--files", "--faults", "--data"},
                           {"--help"}, &options, &error)) {
    return Usage(error);
  }
  // --help is checked before every other rule, even the required --out, and exits 0.
  if (options.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!options.positional.empty()) return Usage("unexpected word '" + options.positional[0] + "'");
  // An empty --out is refused like an absent one, so the generator never gets an empty folder.
  if (!options.Has("--out") || options.Get("--out").empty()) return Usage("--out is required");

  ExportGeneratorOptions generator;
  unsigned long long number = 0;
  // Each numeric option is optional; when it is absent, the default of ExportGeneratorOptions
  // stays.
  if (options.Has("--taxpayers")) {
    if (!ParseNumber(options.Get("--taxpayers"), 0, kMaxGeneratedTaxpayers, &number)) {
      return Usage("--taxpayers takes a number from 0 to " + std::to_string(kMaxGeneratedTaxpayers));
    }
    // The narrowing cast relies on the range ParseNumber has just checked.
    generator.taxpayers = static_cast<int>(number);
  }
  if (options.Has("--seed")) {
    // The upper bound is the largest uint32_t, so the cast below keeps every accepted seed
    // unchanged.
    if (!ParseNumber(options.Get("--seed"), 0, 4294967295ULL, &number)) {
      return Usage("--seed takes a number from 0 to 4294967295");
    }
    generator.seed = static_cast<uint32_t>(number);
  }
  if (options.Has("--faults")) {
    if (!ParseNumber(options.Get("--faults"), 0, kMaxFaultsPerKind, &number)) {
      return Usage("--faults takes a number from 0 to " + std::to_string(kMaxFaultsPerKind));
    }
    generator.faults = static_cast<int>(number);
  }
  // Without --files, generator.tables keeps its default list.
  if (options.Has("--files") && !ParseExportFileList(options.Get("--files"), &generator.tables, &error)) {
    return Usage(error);
  }

  // FindDataFolder honours its environment variable, then searches near the executable; it returns
  // an empty string when nothing is found.
  std::string data_folder = options.Has("--data") ? PlatformPath(options.Get("--data")) : FindDataFolder();
  if (data_folder.empty()) {
    std::fprintf(stderr,
                 "datmove-tool gen-export: no data folder (data/dictionary) found above the executable; "
                 "give --data\n");
    return 1;
  }
  ExportLayout layout;
  // The loaded layout also supplies the record lengths printed below. Errors are converted from
  // CP1252 to UTF-8 for the terminal.
  if (!LoadExportLayout(data_folder, &layout, &error)) {
    std::fprintf(stderr, "datmove-tool gen-export: %s\n", platform::Cp1252ToUtf8(error).c_str());
    return 1;
  }

  // The machine root of this command: the drive map lives there.
  if (options.Has("--root")) ::setenv("DATMOVE_ROOT", PlatformPath(options.Get("--root")).c_str(), 1);
  // --out arrives as UTF-8 and is turned into CP1252 before the path mapping, which resolves a
  // Windows-form path such as C:\EXPORT through the drive map. It must follow the setenv above.
  const std::string out = PlatformPath(platform::Utf8ToCp1252(options.Get("--out")));
  const std::filesystem::path folder = platform::HostPath(out);

  ExportSummary summary;
  if (!WriteExportFolder(layout, generator, folder, &summary, &error)) {
    std::fprintf(stderr, "datmove-tool gen-export: %s\n", platform::Cp1252ToUtf8(error).c_str());
    return 1;
  }
  std::printf("export folder %s\n", folder.string().c_str());
  // taxpayers_by_regime is indexed from 0, so index 0 holds regime 1.
  std::printf("taxpayers %d (persons %d, companies %d; regime 1: %d, regime 2: %d, regime 3: %d), seed %u\n",
              generator.taxpayers, summary.persons, summary.companies, summary.taxpayers_by_regime[0],
              summary.taxpayers_by_regime[1], summary.taxpayers_by_regime[2], generator.seed);
  for (const auto& [table, count] : summary.records) {
    // The byte count shown is the layout's record length plus 2, so a 100-byte record prints as
    // 102. Only the IVADAT line adds the number of intercalari.
    std::printf("%-7s %8lld records of %d bytes%s\n", ExportFileName(table).c_str(), static_cast<long long>(count),
                layout.RecordLength(table) + 2,
                table == kIvadatTable ? (" (" + std::to_string(summary.intercalari) + " intercalari)").c_str() : "");
  }
  for (const GeneratedFault& fault : summary.faults) {
    // The module number is shown only for IVADAT faults. A row_kind of 0 prints 'no row'; row_kind
    // 3 prints 'row 3'.
    std::string module = fault.table == kIvadatTable ? " module " + std::to_string(fault.module_number) : "";
    std::string row = fault.row_kind == 0 ? "no row" : "row " + std::to_string(fault.row_kind);
    std::printf("fault %-7s %-22s '%s'%s: %s\n", ExportFileName(fault.table).c_str(),
                ExportFaultName(fault.kind).c_str(), platform::Cp1252ToUtf8(fault.declaration_code).c_str(),
                module.c_str(), row.c_str());
  }
  // Other files in the folder only produce warnings on stderr; the exit status stays 0.
  for (const std::string& name : summary.other_files) {
    std::fprintf(stderr, "datmove-tool gen-export: warning: the folder also holds %s, which the transfer reads too\n",
                 platform::Cp1252ToUtf8(name).c_str());
  }
  return 0;
}

}  // namespace tools
