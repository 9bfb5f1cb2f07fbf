// Two services the record buffers call but other subsystems provide: the front page
// fills the derived key fields of a record before it is stored, and the register of
// transferred fields merges a section's forced fields when the buffers are asked whether
// a record changed. Until a hook is installed it does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace archive {

// Fills the derived key fields of the current table's record (see CurrentTable()).
// Called before every insert and update of the store routines.
using FillKeyFieldsHook = std::function<void()>;

// Called with a table number by IsChanged. Returns the image to keep in the table's
// buffer when the register is enabled and the section's force-data flag is set, and
// std::nullopt otherwise (nothing merged, the image stays).
using MergeForcedFieldsHook = std::function<std::optional<std::string>(int16_t table)>;

// Installs a hook; an empty function object uninstalls it.
void SetFillKeyFieldsHook(FillKeyFieldsHook hook);
void SetMergeForcedFieldsHook(MergeForcedFieldsHook hook);

// What the record buffers call.
void FillKeyFields();
std::optional<std::string> MergeForcedFields(int16_t table);

}  // namespace archive
