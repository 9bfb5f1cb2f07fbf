#include "run/export_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/record_buffers.h"
#include "archive/record_set.h"
#include "archive/record_set_registry.h"
#include "archive/schema.h"
#include "env/messages.h"
#include "env/shutdown.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/outcome_log.h"

namespace run {
namespace {

constexpr char kEndOfFileMark = 26;

// Every export table starts with ANAGRA's leading fields.
namespace leading = schema::anagra;
static_assert(schema::ivadat::SIMULATION.offset == leading::SIMULATION.offset &&
              schema::iva_vb::SIMULATION.offset == leading::SIMULATION.offset &&
              schema::iva_vi::SIMULATION.offset == leading::SIMULATION.offset &&
              schema::iva_ae::SIMULATION.offset == leading::SIMULATION.offset &&
              schema::iva_vl::SIMULATION.offset == leading::SIMULATION.offset &&
              schema::iva_vp::SIMULATION.offset == leading::SIMULATION.offset);

const std::array<ExportFile, kExportTableCount> kFiles = {{
    {"ANAGRA", schema::anagra::kTable, "A", false},
    {"IVADAT", schema::ivadat::kTable, "Q", false},
    {"IVA_VB", schema::iva_vb::kTable, "V", false},
    {"IVA_VI", schema::iva_vi::kTable, "I", false},
    {"IVA_AE", schema::iva_ae::kTable, "E", true},
    {"IVA_VL", schema::iva_vl::kTable, "L", false},
    {"IVA_VP", schema::iva_vp::kTable, "P", true},
}};

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndLength = 2;

// What the examination finds wrong with one file.
enum class FileFault {
  kNone,
  kLength,      // not a whole number of records (a last byte 26 aside)
  kLineEnd,     // a record whose last two bytes are not CR LF
  kNotRegular,  // a pipe, a device, a folder behind a link, or unreadable
};

struct FileFinding {
  FileFault fault = FileFault::kNone;
  int64_t record = 0;                              // the first record without its line end (from 1)
  std::optional<platform::FileIdentity> identity;  // of a sound file, as it was read
};

// Reads the file once, one record at a time: its length first, then the line end of
// every record.
FileFinding ExamineFile(const std::string& path, int recordLength) {
  FileFinding finding;
  std::FILE* file = platform::OpenRegularFileForReading(path);
  if (file == nullptr) {
    finding.fault = FileFault::kNotRegular;
    return finding;
  }
  int64_t length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  int last_byte = -1;
  if (length > 0 && std::fseek(file, -1, SEEK_END) == 0) last_byte = std::fgetc(file);
  finding.identity = platform::IdentityOf(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0 || !finding.identity || finding.identity->size != length) {
    std::fclose(file);
    finding.fault = FileFault::kNotRegular;
    return finding;
  }
  const int64_t remainder = recordLength > 0 ? length % recordLength : length;
  if (remainder != 0 && !(remainder == 1 && last_byte == kEndOfFileMark)) {
    std::fclose(file);
    finding.fault = FileFault::kLength;
    return finding;
  }
  if (recordLength >= static_cast<int>(kLineEndLength)) {
    const int64_t records = length / recordLength;
    std::string record(static_cast<size_t>(recordLength), '\0');
    for (int64_t n = 1; n <= records; ++n) {
      if (std::fread(record.data(), 1, record.size(), file) != record.size() ||
          record.compare(record.size() - kLineEndLength, kLineEndLength, kLineEnd) != 0) {
        finding.fault = FileFault::kLineEnd;
        finding.record = n;
        break;
      }
    }
  }
  // What a change while it was read left is not what was examined.
  if (finding.fault == FileFault::kNone && platform::IdentityOf(file) != finding.identity) finding.identity.reset();
  std::fclose(file);
  return finding;
}

void SetPresence(const std::string& name, ExportExamination& examination) {
  for (const ExportFile& file : kFiles) {
    if (name != file.name) continue;
    if (file.anti_avoidance) {
      examination.anti_present = true;
    } else {
      examination.accounting_present = true;
      if (file.table == schema::iva_vl::kTable) examination.vl_present = true;
    }
  }
}

// Rows written before any record is read: no declaration, blank letter and code.
void WriteStartRow(OutcomeLogs& logs, int16_t kind) { logs.WriteLogRow(0, kind, " ", std::string(17, ' '), 0, ""); }

}  // namespace

const std::array<ExportFile, kExportTableCount>& ExportFiles() { return kFiles; }

const ExportFile* ExportFileOfTable(int16_t table) {
  for (const ExportFile& file : kFiles)
    if (file.table == table) return &file;
  return nullptr;
}

bool CheckExportFolder(const RunContext& context) {
  const std::string& word = context.words[2];
  switch (ExportWordFaultOf(word)) {
    case ExportWordFault::kNone:
      break;
    case ExportWordFault::kNoDrive:
      env::ShowMessage(kMsgExportWordNoFolder, {word});
      return false;
    case ExportWordFault::kNoSeparatorAfterDrive:
      env::ShowMessage(kMsgExportWordNoSeparator, {word, word.substr(0, 2), word.substr(2)});
      return false;
  }
  const std::string folder = context.ExportFilePath("");
  if (!platform::IsFolder(folder)) {
    env::ShowMessage(kMsgExportFolderMissing, {folder, platform::HostPath(folder).string()});
    return false;
  }
  return true;
}

void CheckExportFile(const std::string& exportDrive, const std::string& exportDirectory, const std::string& name,
                     int recordLength, ExportExamination& examination) {
  const std::string folder = exportDrive + ":" + exportDirectory;
  const platform::FoundFile* found = nullptr;
  bool folder_in_place = false;
  std::vector<platform::FoundFile> matches = platform::FindFiles(folder + name + ".*");
  for (const platform::FoundFile& match : matches) {
    if (match.is_folder) {
      folder_in_place = folder_in_place || platform::SameNameIgnoringCase(match.name, name);
      continue;
    }
    if (found == nullptr) found = &match;
  }
  const ExportFile* file = nullptr;
  for (const ExportFile& candidate : kFiles)
    if (name == candidate.name) file = &candidate;
  if (folder_in_place) {
    // Never read through, never skipped as if absent: the export is not what it should be.
    examination.state = kExportBadLength;
    env::ShowMessage(kMsgExportFileIsFolder, {folder, name});
    SetPresence(name, examination);
    return;
  }
  if (found == nullptr) return;

  if (found->name.find('.') != std::string::npos) {
    examination.state = kExportWithExtension;
    env::ShowMessage(kMsgExportFileExtension, {folder, found->name, name});
  } else {
    examination.named_file_found = true;
    // Each fault refuses the whole export. Its message is the one place the reason is
    // kept (a run started with a user number shows no window), so it is shown in
    // either mode.
    const FileFinding finding = ExamineFile(folder + found->name, recordLength);
    switch (finding.fault) {
      case FileFault::kNone:
        if (file != nullptr) examination.files[static_cast<size_t>(file->table - kFirstExportTable)] = finding.identity;
        break;
      case FileFault::kLength:
        examination.state = kExportBadLength;
        env::ShowMessage(kMsgBadExportLength, {name});
        break;
      case FileFault::kLineEnd:
        examination.state = kExportBadLength;
        env::ShowMessage(kMsgMisplacedLineEnd, {name, std::to_string(finding.record)});
        break;
      case FileFault::kNotRegular:
        examination.state = kExportBadLength;
        env::ShowMessage(kMsgNotARegularFile, {name});
        break;
    }
  }
  SetPresence(name, examination);
}

ExportExamination ExamineExportFiles(const RunContext& context, OutcomeLogs& logs,
                                     const std::function<bool()>& conversionNeeded) {
  ExportExamination examination;
  for (size_t i = 0; i < kFiles.size(); ++i) {
    CheckExportFile(context.export_folder.drive, context.export_folder.directory, kFiles[i].name,
                    context.export_record_lengths[i], examination);
  }
  if (examination.NothingFound()) env::ShowMessage(kMsgNoExportFiles, {context.ExportFilePath("")});
  if (conversionNeeded && conversionNeeded()) {
    examination.state = kExportConversion;
    if (context.log_output != "1") env::ShowMessage(kMsgConversionNeeded);
  }

  logs.SetVlLegend(examination.vl_present);
  logs.SetRowDeclarationType(0);
  logs.SetRowSimulationMarker("");
  if (examination.state == kExportConversion || examination.state == kExportWithExtension) {
    bool conversion = examination.state == kExportConversion;
    if (examination.accounting_present) WriteStartRow(logs, conversion ? kRowConversionNeeded : kRowFileExtension);
    if (examination.anti_present) WriteStartRow(logs, conversion ? kRowAntiConversionNeeded : kRowAntiFileExtension);
  }
  return examination;
}

int16_t DeclarationTypeOf(std::string_view text) {
  int16_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = static_cast<int16_t>(value * 10 + (c - '0'));
    if (value > 999) break;  // a type byte is one character; never overflow
  }
  return value;
}

LeadingFields ReadLeadingFields(int16_t table) {
  LeadingFields fields;
  archive::ClsRs* record_set = archive::RecordSetOf(archive::CurrentBuffer(), table);
  if (record_set == nullptr) {
    fields.tax_code.assign(leading::TAX_CODE.length, ' ');
    fields.key_suffix = " ";
    fields.simulation_marker = " ";
    return fields;
  }
  const auto text = [record_set](schema::Field field) {
    return record_set->CampoString(field.offset, field.length, false);
  };
  std::string tax_code = text(leading::TAX_CODE);
  size_t first = tax_code.find_first_not_of(' ');
  tax_code = first == std::string::npos ? "" : tax_code.substr(first);
  tax_code.resize(leading::TAX_CODE.length, ' ');
  fields.tax_code = tax_code;
  fields.key_suffix = text(leading::KEY_SUFFIX);
  fields.declaration_type = DeclarationTypeOf(text(leading::DECL_TYPE));
  fields.simulation_marker = text(leading::SIMULATION);
  if (fields.simulation_marker.empty()) fields.simulation_marker = " ";
  return fields;
}

ExportRecordReader::~ExportRecordReader() { Close(); }

bool ExportRecordReader::Open(const std::string& path, int recordLength) {
  Close();
  count_ = 0;
  total_ = 0;
  examined_.reset();
  change_ = ExportChange::kNone;
  if (recordLength < 3) return false;
  file_ = platform::OpenRegularFileForReading(path);
  if (file_ == nullptr) return false;
  // Each record is read from the file when it is reached, not from a buffer filled
  // earlier: a file cut under the run ends at the record where it was cut.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.assign(static_cast<size_t>(recordLength), ' ');
  const std::optional<platform::FileIdentity> identity = platform::IdentityOf(file_);
  total_ = identity ? std::max<int64_t>(0, identity->size) / recordLength : 0;
  return true;
}

bool ExportRecordReader::OpenExamined(const std::string& path, int recordLength,
                                      const platform::FileIdentity& examined) {
  const bool opened = Open(path, recordLength);
  examined_ = examined;
  if (recordLength >= 3) total_ = std::max<int64_t>(0, examined.size) / recordLength;
  if (opened && platform::IdentityOf(file_) == examined) return true;
  Close();
  change_ = ExportChange::kBeforeReading;
  return false;
}

bool ExportRecordReader::Next() {
  if (file_ == nullptr) return false;
  if (examined_ && count_ == total_) {
    // The examined records are all read: the file must still be what was examined.
    if (platform::IdentityOf(file_) != examined_) change_ = ExportChange::kChangedWhileRead;
    Close();
    return false;
  }
  size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (got < buffer_.size()) {
    if (examined_) change_ = ExportChange::kCutShort;
    Close();
    return false;
  }
  for (char& c : buffer_)
    if (c == '\0') c = ' ';
  ++count_;
  return true;
}

std::string_view ExportRecordReader::Record() const {
  if (buffer_.size() < 2) return {};
  return std::string_view(buffer_).substr(0, buffer_.size() - 2);
}

void ExportRecordReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

namespace {

// The fatal message of a changed export file of which `read` records were read and
// `total` were examined (or are there now).
void ReportChange(const std::string& name, int64_t read, int64_t total) {
  if (read < total) {
    env::ShowMessage(kMsgExportChanged, {name, std::to_string(read + 1), std::to_string(total)});
  } else {
    env::ShowMessage(kMsgExportChangedWhileRead, {name, std::to_string(read)});
  }
  env::Shutdown();  // when the message table lacks the entry, its box did not end the run
}

}  // namespace

void ReportChangedExport(const std::string& name, const ExportRecordReader& reader) {
  if (reader.Change() == ExportChange::kNone) return;
  ReportChange(name, reader.Count(), reader.Total());
}

void ReportExportFileAppeared(const std::string& name, int64_t records) { ReportChange(name, 0, records); }

void LoadExportRecord(int16_t table, const ExportRecordReader& reader) {
  archive::SetRecordImage(table, reader.Record());
}

}  // namespace run
