// The per-record cost of the transfer loop on 10,000 ANAGRA records, on a demo
// installation (the reference dictionaries, an empty archive) in a private machine
// root:
//   Intake             read each record, load it into export table 801, take its
//                      leading fields and check its tax code (no archive access);
//   IntakeAndLookup    the same plus the table-001 lookup of a type-1 record in the empty
//                      archive (1 + 4 keyed reads per record);
//   CreateDeclarations the whole ANAGRA transfer into the empty archive: lookup, number,
//                      lock, front page, register, log row (one iteration: the archive
//                      fills up).
// Each reports records per second and the process's peak resident memory
// (peak_rss_kb, getrusage) after the run.
//
// TRANSFER_BENCH_DIR names the folder for the machine root (default: the temporary
// folder); it is removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/form_context.h"
#include "archive/program_archive.h"
#include "archive/record_buffers.h"
#include "archive/record_files.h"
#include "archive/record_set_registry.h"
#include "env/env_state.h"
#include "env/messages.h"
#include "installation.h"
#include "platform/message_box.h"
#include "run/declaration_lookup.h"
#include "run/export_files.h"
#include "run/outcome_log.h"
#include "run/run_context.h"
#include "run/run_memories.h"
#include "run/run_state.h"
#include "run/transfer.h"
#include "run/transfer_loop.h"
#include "sections/register.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 10000;

struct Machine {
  fs::path root;
  run::RunState run;  // the run's state; its context holds the export folder and lengths
  env::EnvStateBinding env_binding{run.env};
  bool ok = false;
};

Machine* g = nullptr;

void QuietBox(int32_t, int32_t, const std::string&) {}
void FatalEndReturns() {}

long PeakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A tax code of 16 characters unique for `i`.
std::string TaxCode(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "RSSMRA80A01H%04d", i);
  return text;
}

bool WriteAnagra(const fs::path& file, int length) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string record(static_cast<size_t>(length), ' ');
  for (int i = 0; i < kRecords; ++i) {
    record.replace(3, 16, TaxCode(i));
    record[20] = '1';  // type 1
    record[23] = '0';  // regime 1
    out.write(record.data(), length);
    out.write("\r\n", 2);
  }
  return static_cast<bool>(out);
}

// Loads the installation's dictionaries and record sets the way the run does.
bool OpenArchive() {
  archive::ArchiveContext& context = archive::Context();
  context = archive::ArchiveContext{};
  context.archive_drive = "D:";
  context.program_drive = "C:";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  context.company_code = "001";
  context.user_number = 1;
  context.skip_disk_space_check = true;
  env::InstallMessageServices();
  archive::SetDictionaryFatalEnd(&FatalEndReturns);
  archive::ResetDictionary();
  return archive::OpenProgramArchive("C:");
}

void CloseArchive() {
  archive::CloseAllFiles();
  archive::CloseRecordSets();
  archive::ResetDictionary();
}

// Empties the company folder (the archive's record files), keeping the folder.
void EmptyArchive() {
  CloseArchive();
  fs::path company = g->root / "drives" / "d" / "IVASUITE" / "2020" / "IVA-2020" / "ARCHIVI" / "001";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(company, error)) fs::remove_all(entry.path(), error);
  OpenArchive();
}

bool SetUp() {
  g = new Machine();
  const char* dir = std::getenv("TRANSFER_BENCH_DIR");
  g->root = fs::path(dir ? dir : fs::temp_directory_path().string()) / ("transfer-bench-" + std::to_string(getpid()));
  fs::create_directories(g->root);
  ::setenv("DATMOVE_ROOT", g->root.c_str(), 1);
  platform::SetMessageBoxObserver(&QuietBox);

  tools::InstallOptions options;
  options.data_folder = tools::FindDataFolder();
  std::vector<std::string> progress;
  std::string error;
  if (!tools::Install(options, &progress, &error)) {
    std::fprintf(stderr, "install: %s\n", error.c_str());
    return false;
  }
  if (!OpenArchive()) return false;
  run::InstallTransferHooks(g->run);

  run::RunContext& context = g->run.context;
  context.program_drive = "C:";
  context.archive_drive = "D:";
  context.export_folder = {"C", "\\EXPORT\\"};
  context.user_number = 1;
  context.user_number_mode = "1";
  context.program_base = "\\IVASUITE\\2020\\IVA-2020";
  for (int i = 0; i < run::kExportTableCount; ++i)
    context.export_record_lengths[static_cast<size_t>(i)] = archive::TableLength(run::kFirstExportTable + i) + 2;
  if (!WriteAnagra(g->root / "drives" / "c" / "EXPORT" / "ANAGRA", context.export_record_lengths[0] - 2)) return false;
  // The transfer reads only what the examination saw.
  const run::ExportExamination examination = run::ExamineExportFiles(context, g->run.logs, {});
  if (examination.state != run::kExportUsable || !examination.files[0]) return false;
  context.examined_files = examination.files;

  g->run.sections.transfer_register.SetLocationProvider([] {
    sections::RegisterLocation location;
    location.archive_drive = "D:";
    location.complete_path = "\\IVASUITE\\2020\\IVA-2020";
    location.company_code = "001";
    return location;
  });
  g->ok = true;
  return true;
}

void TearDown() {
  if (g == nullptr) return;
  CloseArchive();
  g->run.logs.Reset();
  std::error_code error;
  fs::remove_all(g->root, error);
  delete g;
  g = nullptr;
}

void Intake(benchmark::State& state) {
  if (!g->ok) return state.SkipWithError("no installation");
  const std::string path = g->run.context.ExportFilePath("ANAGRA");
  int64_t valid = 0;
  for (auto _ : state) {
    run::ExportRecordReader reader;
    reader.Open(path, g->run.context.export_record_lengths[0]);
    while (reader.Next()) {
      run::LoadExportRecord(801, reader);
      run::LeadingFields fields = run::ReadLeadingFields(801);
      int16_t kind = 0;
      valid += run::IsValidTaxCode(fields.DeclarationCode(), kind) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(valid);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
BENCHMARK(Intake)->Unit(benchmark::kMillisecond);

void IntakeAndLookup(benchmark::State& state) {
  if (!g->ok) return state.SkipWithError("no installation");
  EmptyArchive();
  const std::string path = g->run.context.ExportFilePath("ANAGRA");
  int64_t found = 0;
  for (auto _ : state) {
    run::ExportRecordReader reader;
    reader.Open(path, g->run.context.export_record_lengths[0]);
    while (reader.Next()) {
      run::LoadExportRecord(801, reader);
      run::LeadingFields fields = run::ReadLeadingFields(801);
      found += run::LookUpDeclaration(fields.DeclarationCode(), fields.declaration_type, fields.simulation_marker) ==
               run::LookupResult::kFound;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
BENCHMARK(IntakeAndLookup)->Unit(benchmark::kMillisecond);

void CreateDeclarations(benchmark::State& state) {
  if (!g->ok) return state.SkipWithError("no installation");
  int64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EmptyArchive();
    g->run.logs.Reset();
    run::RunMemories memories;
    run::ExportTransfer transfer(g->run, memories);
    state.ResumeTiming();
    read += transfer.TransferFile(801);
    g->run.logs.CloseLogs();
  }
  state.SetItemsProcessed(read);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
BENCHMARK(CreateDeclarations)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  archive::ArchiveState archive_state;
  const archive::ArchiveStateBinding archive_binding(archive_state);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SetUp()) std::fprintf(stderr, "transfer bench: set-up failed\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
