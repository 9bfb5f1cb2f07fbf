// LoadDescriptors and LoadFieldDictionary: reading the dictionary files into the
// in-memory dictionary (dictionary_state.h).
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "archive/archive_state.h"
#include "archive/context.h"
#include "archive/dictionary.h"
#include "archive/dictionary_state.h"
#include "archive/encodings.h"
#include "archive/file_utilities.h"
#include "archive/raw_record_file.h"
#include "archive/record_files.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace archive {
namespace {

using internal::Dictionary;

constexpr const char* kBoxTitle = "DATMOVE";

// A message box that ends the program through the installed fatal end; when none is
// installed, or it returns, the load reports the failure to its caller.
void Fatal(const std::string& text) {
  platform::MessageBox(text, kBoxTitle, platform::kMbOk | platform::kMbIconError);
  if (const FatalEnd end = BoundArchiveState().services.fatal_end) end();
}

// A damaged dictionary file: the file and the place, then loading goes on with what is
// sound.
void Damaged(const std::string& path, const std::string& place) {
  platform::MessageBox("File " + path + " danneggiato: " + place, kBoxTitle,
                       platform::kMbOk | platform::kMbIconWarning);
}

// ---- Extended reads of FIL_, IND_ and TAB_ ----

constexpr size_t kExtendedBatchBytes = 14998;
constexpr size_t kBatchRecordOverhead = 6;  // int length + 4-byte position

// The Get Next Extended descriptor: one filter term "field > value" at offset 0, and an
// extractor of the whole record.
std::string ExtendedDescriptor(bool first_call, uint8_t filter_type, size_t key_length, size_t record_length,
                               int16_t records_wanted) {
  std::string term;
  term += static_cast<char>(filter_type);
  term += MKI(static_cast<int16_t>(key_length));
  term += MKI(0);                         // offset
  term += static_cast<char>(2);           // greater than
  term += static_cast<char>(0);           // last term
  term += std::string(key_length, '\0');  // NUL bytes, or integer 0
  std::string body;
  body += first_call ? "UC" : "EG";
  body += MKI(0);  // maximum reject count
  body += MKI(1);  // one term
  body += term;
  body += MKI(records_wanted);
  body += MKI(1);  // one field
  body += MKI(static_cast<int16_t>(record_length));
  body += MKI(0);  // offset
  return MKI(static_cast<int16_t>(body.size() + 2)) + body;
}

// Opens a descriptor file read-only. A file that another process holds at that moment
// (another workstation opening or closing the shared tables) is tried again for a few
// seconds: taken as missing, it would leave the dictionary without its records.
int16_t OpenDescriptorFile(RawRecordFile& file, const std::string& path) {
  constexpr int kAttempts = 250;
  constexpr std::chrono::milliseconds kPause(20);
  for (int attempt = 1;; ++attempt) {
    const int16_t status = file.Open(path, kOpenReadOnly);
    const bool held = status == recman::status::kFileInUse || status == recman::status::kIncompatibleMode;
    if (!held || attempt >= kAttempts) return status;
    std::this_thread::sleep_for(kPause);
  }
}

// Reads every record of a descriptor file whose records are `record_length` bytes and
// whose key 0 is `key_length` bytes at offset 0, handing each to `take`. Returns false
// when `take` asked to stop (a fatal duplicate). A file that is not there is no fault.
bool ReadDescriptorFile(const std::string& path, uint8_t filter_type, size_t key_length, size_t record_length,
                        const std::function<bool(const std::string&)>& take) {
  RawRecordFile file(/*report=*/false);
  if (OpenDescriptorFile(file, path) != recman::status::kSuccess) return true;
  std::string positioned;
  if (file.GetGreaterOrEqual(0, std::string(key_length, '\0'), record_length, positioned) != recman::status::kSuccess)
    return true;

  const size_t per_record = record_length + kBatchRecordOverhead;
  const auto records_wanted = static_cast<int16_t>(kExtendedBatchBytes / per_record);
  const size_t buffer_length = records_wanted * per_record + 2;
  bool first = true;
  int batch = 0;
  int16_t status = recman::status::kSuccess;
  while (status == recman::status::kSuccess || status == 60) {
    ++batch;
    std::string buffer = ExtendedDescriptor(first, filter_type, key_length, record_length, records_wanted);
    buffer.resize(buffer_length, '\0');
    first = false;
    uint32_t returned = 0;
    status = file.GetNextExtended(0, buffer, returned);
    // A batch comes back with status 0, with 60 (reject count reached) and with the
    // statuses that end the scan (9 end of file, 64 filter limit); it is taken in all.
    if (status != recman::status::kSuccess && status != 60 && status != recman::status::kEndOfFile && status != 64)
      break;
    const size_t available = std::min<size_t>(returned, buffer.size());
    if (available < 2) continue;
    const int count = CVI(buffer);
    if (count <= 0 && status == recman::status::kSuccess) break;  // nothing more will come
    size_t at = 2;
    for (int i = 1; i <= count; ++i) {
      const std::string place = "blocco " + std::to_string(batch) + ", record " + std::to_string(i);
      if (at + kBatchRecordOverhead > available) {
        Damaged(path, place + " oltre la fine dei dati letti");
        break;
      }
      const auto length = static_cast<uint16_t>(CVI(std::string_view(buffer).substr(at, 2)));
      at += kBatchRecordOverhead;
      if (at + length > available) {
        Damaged(path, place + " oltre la fine dei dati letti");
        break;
      }
      std::string record = buffer.substr(at, length);
      at += length;
      if (length != record_length) {
        Damaged(path, place + " lungo " + std::to_string(length) + " byte invece di " + std::to_string(record_length));
        continue;
      }
      if (!take(record)) return false;
    }
  }
  (void)file.Close();  // read-only: a failed close loses nothing
  return true;
}

// ---- Combo file ----

void ReadComboFile(const std::string& path) {
  if (!RecordFileExists(path)) return;
  RawRecordFile file(/*report=*/false);
  if (file.Open(path, kOpenReadOnly) != recman::status::kSuccess) return;
  auto& combos = Dictionary().combos;
  std::string record;
  int number = 0;
  int16_t status = file.GetGreaterOrEqual(1, std::string(7, '\0'), kComboBufferLength, record);
  while (status == recman::status::kSuccess) {
    ++number;
    bool truncated = false;
    combos.push_back(ComboEntry::Parse(record, &truncated));
    if (truncated) Damaged(path, "record n. " + std::to_string(number) + " troncato");
    status = file.GetNext(1, kComboBufferLength, record);
  }
  (void)file.Close();  // read-only: a failed close loses nothing
}

std::string TablesFolderPath() {
  const ArchiveContext& context = Context();
  return context.archive_drive + context.TablesFolder() + "\\";
}

}  // namespace

void SetMessageLoader(MessageLoader loader) { BoundArchiveState().services.message_loader = loader; }
void SetDictionaryFatalEnd(FatalEnd end) { BoundArchiveState().services.fatal_end = end; }

bool LoadDescriptors(const std::string& set_code) {
  auto& d = Dictionary();
  const bool later_call = d.descriptors_loaded;
  if (!later_call) {
    ClearPositionBlocks();
    d.files.clear();
    internal::ForgetKeyDescriptors();
    d.tables.clear();
    d.combos.clear();
    d.descriptors_loaded = true;
  }
  const std::string folder = TablesFolderPath();

  const std::string fil = folder + "FIL_" + set_code + ".BTR";
  ReadDescriptorFile(fil, 0, 3, kFileDescriptorLength, [&](const std::string& record) {
    FileDescriptor descriptor(record);
    int number = descriptor.FileNumber();
    if (number < 0) {
      Damaged(fil, "numero file \"" + record.substr(0, 3) + "\" non numerico");
      return true;
    }
    internal::StoreFileDescriptor(descriptor, number);
    return true;
  });

  const std::string ind = folder + "IND_" + set_code + ".BTR";
  ReadDescriptorFile(ind, 0, 7, kKeyDescriptorLength, [&](const std::string& record) {
    internal::StoreKeyDescriptor(KeyDescriptor(record));
    return true;
  });

  const std::string tab = folder + "TAB_" + set_code + ".BTR";
  bool sound = ReadDescriptorFile(tab, 1, 2, kTableDescriptorLength, [&](const std::string& record) {
    TableDescriptor descriptor(record);
    int number = descriptor.TableNumber();
    if (number <= 0) return true;  // the filter delivers numbers above 0 only
    if (d.tables.size() <= static_cast<size_t>(number)) d.tables.resize(number + 1);
    if (d.tables[number].FileNumber() != 0) {
      Fatal("Errore nel caricamento elemento Num " + std::to_string(number) + " del file " + tab);
      return false;
    }
    d.tables[number] = descriptor;
    return true;
  });
  if (!sound) return false;

  ReadComboFile(folder + "CMB_" + set_code + ".BTR");
  if (later_call) {
    std::stable_sort(d.combos.begin(), d.combos.end(),
                     [](const ComboEntry& a, const ComboEntry& b) { return a.key < b.key; });
  }

  if (const MessageLoader loader = BoundArchiveState().services.message_loader) loader(folder + "MSGTAB.BTR");
  return true;
}

bool LoadFieldDictionary(const std::string& set_code, const std::string& drive) {
  const std::string folder = drive.empty() ? std::string() : drive + Context().program_base + "\\";
  const std::string vet_path = folder + "VET_" + set_code + ".TAB";
  const std::string ili_path = folder + "ILI_" + set_code + ".TAB";

  std::optional<std::string> vet = platform::ReadWholeFile(vet_path);
  if (!vet || vet->empty()) {
    Fatal("File " + vet_path + " non trovato");
    return false;
  }
  std::optional<std::string> ili = platform::ReadWholeFile(ili_path);
  if (!ili || ili->empty()) {
    Fatal("File " + ili_path + " non trovato");
    return false;
  }

  if (vet->size() % kFieldDescriptorLength != 0) {
    Damaged(vet_path,
            "lunghezza " + std::to_string(vet->size()) + " non multipla di " + std::to_string(kFieldDescriptorLength));
    vet->resize((vet->size() / kFieldDescriptorLength + 1) * kFieldDescriptorLength, '\0');
  }
  if (ili->size() < kFieldIndexLength) {
    Damaged(ili_path, "lunghezza " + std::to_string(ili->size()) + " invece di " + std::to_string(kFieldIndexLength));
  }
  ili->resize(kFieldIndexLength, '\0');

  // The new set's index, checked against its own descriptor data.
  const int64_t descriptors = static_cast<int64_t>(vet->size() / kFieldDescriptorLength);
  std::array<internal::FieldIndexEntry, kFieldIndexTables + 1> index{};
  for (int t = 1; t <= kFieldIndexTables; ++t) {
    const size_t at = static_cast<size_t>(t - 1) * 8;
    internal::FieldIndexEntry entry{CVL(std::string_view(*ili).substr(at, 4)),
                                    CVL(std::string_view(*ili).substr(at + 4, 4))};
    if (entry.start < 0 || entry.count < 0 || entry.start + static_cast<int64_t>(entry.count) > descriptors) {
      Damaged(ili_path, "Tabella n. " + std::to_string(t) + " (byte " + std::to_string(at) + "): campi da " +
                            std::to_string(entry.start) + " per " + std::to_string(entry.count) + " oltre la fine di " +
                            vet_path);
      if (entry.start < 0 || entry.start > descriptors) {
        entry = {};
      } else {
        entry.count = static_cast<int32_t>(std::max<int64_t>(0, descriptors - entry.start));
      }
    }
    index[t] = entry;
  }

  auto& d = Dictionary();
  if (!d.fields_loaded) {
    d.field_data = std::move(*vet);
    d.field_index = index;
    d.fields_loaded = true;
    return true;
  }

  for (int t = 1; t <= kFieldIndexTables; ++t) {
    if (index[t].start != 0 && d.field_index[t].start != 0) {
      Fatal("Errore caricamento del file " + ili_path + " Tabella n. " + std::to_string(t));
      return false;
    }
  }
  // Keep the earlier data a whole number of descriptors so the shift stays exact.
  d.field_data.resize(
      (d.field_data.size() + kFieldDescriptorLength - 1) / kFieldDescriptorLength * kFieldDescriptorLength, '\0');
  const auto shift = static_cast<int32_t>(d.field_data.size() / kFieldDescriptorLength);
  d.field_data += *vet;
  for (int t = 1; t <= kFieldIndexTables; ++t) {
    if (index[t].start == 0) continue;
    d.field_index[t] = {index[t].start + shift, index[t].count};
  }
  return true;
}

}  // namespace archive
