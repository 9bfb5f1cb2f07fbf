// Generator of accounting export folders: the seven fixed-length record files that the
// accounting program leaves for the transfer (ANAGRA, IVADAT, IVA_VB, IVA_VI, IVA_AE,
// IVA_VL, IVA_VP), filled with made-up but realistic taxpayers, and on request with a
// few records of every kind of fault the transfer must turn into a log row.
//
// Record layouts come from the DMV dictionary source (tables 801 to 807). Every record
// is the table's length plus CR LF, Windows-1252, without NUL bytes. Output depends only
// on the options: the same seed gives the same bytes on every machine and library
// version (std::mt19937 with distributions written here), and a taxpayer's records do
// not depend on which other files are asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/schema.h"

#include "dictionary_source.h"

namespace tools {

// The export tables, in the order the transfer reads their files.
constexpr int kAnagraTable = schema::anagra::kTable;
constexpr int kIvadatTable = schema::ivadat::kTable;
constexpr int kIvaVbTable = schema::iva_vb::kTable;
constexpr int kIvaViTable = schema::iva_vi::kTable;
constexpr int kIvaAeTable = schema::iva_ae::kTable;
constexpr int kIvaVlTable = schema::iva_vl::kTable;
constexpr int kIvaVpTable = schema::iva_vp::kTable;

// "ANAGRA" ... "IVA_VP" for 801 ... 807; empty for any other number.
std::string ExportFileName(int table);
// 801 ... 807 for a file name (any letter case); 0 when unknown.
int ExportTableOf(const std::string& name);
// Parses "ANAGRA,IVADAT,..." into table numbers, ascending, without repeats. False with
// `error` for an empty list or an unknown name.
bool ParseExportFileList(const std::string& text, std::vector<int>* tables, std::string* error);

// The faults the generator can plant. Each is a record the transfer must refuse (or
// skip) with a known outcome, while the records around it go through.
enum class ExportFault {
  kBlankCode,             // tax code and key suffix blank: skipped without a row
  kInvalidTaxCode,        // wrong length for its first character: row 10 (110)
  kTypeFiveOrMore,        // declaration type 5 to 9: row 12 (112)
  kUnknownTaxpayer,       // a valid tax code with no declaration: row 5 (105)
  kOtherType,             // a declaration type the taxpayer does not have: row 13 (113)
  kRegimeMismatch,        // IVADAT module kind against the regime, or a second ANAGRA
                          // record with another regime code: row 3
  kMaskRefused,           // an intercalare with a main-module-only amount: row 2 "A "
  kIntercalareZero,       // module kind 3 or 4 with module number 0: row 11
  kIntercalareOtherKind,  // an intercalare number already used with the other kind: row 6
};

// "blank-code", "invalid-tax-code", ... (stable names for reports and tests).
std::string ExportFaultName(ExportFault fault);

struct ExportGeneratorOptions {
  int taxpayers = 20;
  uint32_t seed = 1;
  std::vector<int> tables = {801, 802, 803, 804, 805, 806, 807};  // files to write
  int faults = 0;  // records of every fault kind, in every chosen file it applies to
};

// One planted fault record.
struct GeneratedFault {
  int table = 0;  // 801 ... 807
  ExportFault kind = ExportFault::kBlankCode;
  std::string declaration_code;  // 17 characters as the transfer forms it
  int module_number = 0;         // IVADAT intercalare faults
  // The outcome-log row kind the record gets when the folder is transferred into an
  // archive that holds none of the generated taxpayers, ANAGRA among the files; 0 for
  // a record that gets no row.
  int row_kind = 0;
};

struct ExportSummary {
  std::map<int, int64_t> records;  // table -> records written (faults included)
  int taxpayers_by_regime[3] = {0, 0, 0};
  int persons = 0;
  int companies = 0;
  int intercalari = 0;  // regular intercalare records of IVADAT
  std::vector<GeneratedFault> faults;
  // Files of the folder that the transfer would also read (another of the seven names,
  // a name in other letter case, or with an extension) and that were not written now.
  std::vector<std::string> other_files;
};

// What the generator needs of the DMV set, checked once: the tables' lengths and
// fields, and the fields it fills by name or position.
class ExportLayout {
 public:
  // False with `error` when a table is missing or a field the transfer reads is not
  // where the transfer reads it.
  bool Load(const DictionarySource& dmv, std::string* error);

  int RecordLength(int table) const;  // without the line end; 0 when unknown
  const std::vector<SourceField>& Fields(int table) const;
  const SourceField* FieldNamed(int table, const std::string& name) const;
  const SourceField* Field(int table, int progressive) const;

 private:
  std::map<int, int> lengths_;
  std::map<int, std::vector<SourceField>> fields_;
};

// Reads and checks the DMV dictionary source of `data_folder` ("<data>/dictionary/dmv.dict").
bool LoadExportLayout(const std::string& data_folder, ExportLayout* layout, std::string* error);

// Generates the chosen files in memory: table -> file bytes (every chosen table is
// present, possibly empty). False with `error` for options out of range.
bool GenerateExport(const ExportLayout& layout, const ExportGeneratorOptions& options,
                    std::map<int, std::string>* files, ExportSummary* summary, std::string* error);

// Writes the chosen files into the host folder `folder` (created when missing),
// replacing files of the same names, one record at a time. False with `error`.
bool WriteExportFolder(const ExportLayout& layout, const ExportGeneratorOptions& options,
                       const std::filesystem::path& folder, ExportSummary* summary, std::string* error);

// Limits of the options.
constexpr int kMaxGeneratedTaxpayers = 200000;
constexpr int kMaxFaultsPerKind = 1000;

}  // namespace tools
