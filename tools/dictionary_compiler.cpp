/*
 * Turns a checked dictionary source into the bytes of its dictionary files and writes them.
 * CompileDictionary encodes each file, key, table and value list of the source as a record through
 * the archive encoders. It also lays the fields out as one flat descriptor array, with a per-table
 * index of start and count. Compiling touches no file. WriteDictionary puts the four record lists
 * into record files of the tables folder, using the layouts defined here, and the two flat strings
 * into the program folder.
 */
#include "dictionary_compiler.h"

#include <cerrno>
#include <cstdio>

#include "archive/dictionary_records.h"
#include "archive/encodings.h"
#include "platform/files.h"

namespace tools {
namespace {

// Pads to at least `width` digits and never cuts: ZeroPadded(7, 9) gives "000000007".
std::string ZeroPadded(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

}  // namespace

CompiledDictionary CompileDictionary(const DictionarySource& source) {
  CompiledDictionary out;
  out.set_code = source.set_code;

  // The casts narrow the source values to the descriptors' 16- and 8-bit fields without a range
  // check.
  for (const SourceFile& f : source.files) {
    archive::FileSpec spec;
    spec.number = f.number;
    spec.kind = static_cast<int16_t>(f.kind);
    spec.name = f.name;
    spec.compressed = f.compressed;
    spec.variable_length = f.variable;
    spec.key_count = static_cast<int16_t>(f.key_count);
    spec.page_size = static_cast<int16_t>(f.page_size);
    spec.max_buffer_length = static_cast<int16_t>(f.max_buffer);
    spec.record_length = static_cast<int16_t>(f.record_length);
    spec.folder_type = f.folder_type;
    spec.open_mode = static_cast<int16_t>(f.open_mode);
    spec.spec_byte = static_cast<uint8_t>(f.spec_byte);
    out.file_records.push_back(archive::EncodeFileDescriptor(spec));
  }

  for (const SourceKey& k : source.keys) {
    // The header stores the segment count and their summed length: segments of lengths 4 and 6
    // give count 2 and total 10. The segment records, numbered from 1, follow it.
    int total = 0;
    for (const SourceSegment& s : k.segments) total += s.length;
    out.key_records.push_back(archive::EncodeKeyHeader(k.file, k.number, static_cast<int16_t>(k.segments.size()),
                                                       static_cast<int16_t>(total)));
    for (size_t i = 0; i < k.segments.size(); ++i) {
      const SourceSegment& s = k.segments[i];
      archive::KeySegmentSpec spec;
      spec.position = static_cast<int16_t>(s.position);
      spec.length = static_cast<int16_t>(s.length);
      // Every segment but a key's last tells the record manager that another follows.
      int flags = s.flags & ~kKeySegmented;
      // Any segmented bit in the source was cleared just above, so with three segments only the
      // first two carry it, whatever the source said.
      if (i + 1 < k.segments.size()) flags |= kKeySegmented;
      spec.flags = static_cast<int16_t>(flags);
      spec.extended_type = static_cast<int16_t>(s.extended_type);
      out.key_records.push_back(archive::EncodeKeySegment(k.file, k.number, static_cast<int>(i + 1), spec));
    }
  }

  for (const SourceTable& t : source.tables) {
    archive::TableSpec spec;
    spec.number = static_cast<int16_t>(t.number);
    spec.file = static_cast<int16_t>(t.file);
    spec.kind = static_cast<int16_t>(t.kind);
    spec.parent = static_cast<int16_t>(t.parent);
    spec.record_length = static_cast<int16_t>(t.length);
    spec.key_flags = t.key_flags;
    spec.variable_part = t.variable_part;
    spec.skip_combo = t.skip_combo;
    out.table_records.push_back(archive::EncodeTableDescriptor(spec));
  }

  int entry = 0;
  for (const SourceValueList& v : source.value_lists) {
    archive::ComboSpec spec;
    spec.table = v.table;
    spec.progressive = v.progressive;
    spec.code = v.code;
    spec.description = v.description;
    spec.second_description = v.second_description;
    spec.field_type = static_cast<int16_t>(v.field_type);
    spec.has_value_list = !v.values.empty();
    spec.values = v.values;
    std::string record = archive::EncodeComboRecord(spec);
    // The entry number counts from 1 in source order, so the third value list's first 9 bytes
    // become "000000003", matching the 9-byte first key of ComboLayout.
    record.replace(0, 9, ZeroPadded(++entry, 9));  // key 0: the entry's number
    out.combo_records.push_back(std::move(record));
  }

  // Field descriptors: entry 0 stays unused so that every table's start is above 0.
  out.field_descriptors.assign(archive::kFieldDescriptorLength, '\0');
  // Each table fills only its own 8-byte slot, so a table without fields keeps start 0 and count
  // 0.
  out.field_index.assign(archive::kFieldIndexLength, '\0');
  size_t i = 0;
  // Each pass takes one run of consecutive fields with the same table, so a table's fields must be
  // listed together. A table split into two runs has its slot overwritten by the later run.
  while (i < source.fields.size()) {
    int table = source.fields[i].table;
    // Start counts whole descriptors. With the unused entry 0, a first table of 5 fields starts at
    // 1 and the next table at 6.
    int32_t start = static_cast<int32_t>(out.field_descriptors.size() / archive::kFieldDescriptorLength);
    int32_t count = 0;
    for (; i < source.fields.size() && source.fields[i].table == table; ++i, ++count) {
      const SourceField& f = source.fields[i];
      archive::FieldSpec spec;
      spec.type = static_cast<uint8_t>(f.StoredType());
      spec.length = static_cast<uint8_t>(f.length);
      spec.decimals = static_cast<uint8_t>(f.decimals);
      spec.offset = f.offset;
      spec.module_mask = static_cast<uint8_t>(f.mask);
      out.field_descriptors += archive::EncodeFieldDescriptor(static_cast<int16_t>(f.progressive), spec);
    }
    // Table t's slot begins at byte (t-1)*8, so table 3 writes its start in bytes 16 to 19 and its
    // count in bytes 20 to 23.
    size_t at = static_cast<size_t>(table - 1) * 8;
    out.field_index.replace(at, 4, archive::MKL(start));
    out.field_index.replace(at + 4, 4, archive::MKL(count));
  }
  return out;
}

FileLayout FileDescriptorLayout() {
  FileLayout layout;
  layout.record_length = static_cast<int>(archive::kFileDescriptorLength);
  layout.segments = {{0, 1, 3, 0, kExtendedTypeNone}};
  return layout;
}

FileLayout KeyDescriptorLayout() {
  FileLayout layout;
  layout.record_length = static_cast<int>(archive::kKeyDescriptorLength);
  layout.segments = {{0, 1, 7, 0, kExtendedTypeNone}};
  return layout;
}

FileLayout TableDescriptorLayout() {
  FileLayout layout;
  layout.record_length = static_cast<int>(archive::kTableDescriptorLength);
  layout.segments = {{0, 1, 2, kKeyExtendedType, kExtendedTypeInteger}};
  return layout;
}

// Value-list records carry two keys: the 9-byte entry number that CompileDictionary writes, and
// the 7 bytes after it.
FileLayout ComboLayout() {
  FileLayout layout;
  layout.record_length = 123;
  layout.variable_length = true;
  layout.segments = {{0, 1, 9, 0, kExtendedTypeNone}, {1, 10, 7, 0, kExtendedTypeNone}};
  return layout;
}

std::string DictionaryFileName(const std::string& prefix, const std::string& set_code) {
  // Only VET_ and ILI_ are flat files of the program folder: ("CMB_", "IVA") gives CMB_IVA.BTR,
  // and ("VET_", "IVA") gives VET_IVA.TAB.
  std::string extension = (prefix == "VET_" || prefix == "ILI_") ? ".TAB" : ".BTR";
  return prefix + set_code + extension;
}

// An empty folder gives the bare name, and a trailing separator of either kind is kept. Otherwise
// the separator follows the folder's form: "/data/x" gets "/" and "D:\X" gets "\".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  bool host = folder[0] == '/';
  return folder + (host ? "/" : "\\") + name;
}

bool WriteDictionary(const CompiledDictionary& dictionary, const std::string& tables_folder,
                     const std::string& program_folder, std::string* error) {
  struct RecordFile {
    const char* prefix;
    FileLayout layout;
    const std::vector<std::string>* records;
  };
  // These files are written in this order, and the first failure returns at once, so the files
  // written before it stay replaced.
  const RecordFile files[] = {
      {"FIL_", FileDescriptorLayout(), &dictionary.file_records},
      {"IND_", KeyDescriptorLayout(), &dictionary.key_records},
      {"TAB_", TableDescriptorLayout(), &dictionary.table_records},
      {"CMB_", ComboLayout(), &dictionary.combo_records},
  };
  for (const RecordFile& f : files) {
    std::string path = JoinPath(tables_folder, DictionaryFileName(f.prefix, dictionary.set_code));
    if (!WriteRecordFile(path, f.layout, *f.records, error)) return false;
  }
  const std::pair<const char*, const std::string*> flat[] = {{"VET_", &dictionary.field_descriptors},
                                                             {"ILI_", &dictionary.field_index}};
  for (const auto& [prefix, bytes] : flat) {
    std::string path = JoinPath(program_folder, DictionaryFileName(prefix, dictionary.set_code));
    // errno is read straight after the failed write, before other calls can change it.
    if (!platform::WriteFileAtomic(path, *bytes)) {
      *error = path + ": cannot write the file: " + platform::ErrorDescription(errno);
      return false;
    }
  }
  return true;
}

}  // namespace tools
