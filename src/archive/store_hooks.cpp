/*
 * Keeps the two hooks in the bound archive state's services, so each archive state has its own
 * pair. Calling a hook that is not installed does nothing, and MergeForcedFields then yields
 * nullopt.
 */
#include "archive/store_hooks.h"

#include <utility>

#include "archive/archive_state.h"

namespace archive {
namespace {

FillKeyFieldsHook& FillHook() { return BoundArchiveState().services.fill_key_fields; }

MergeForcedFieldsHook& MergeHook() { return BoundArchiveState().services.merge_forced_fields; }

}  // namespace

void SetFillKeyFieldsHook(FillKeyFieldsHook hook) { FillHook() = std::move(hook); }
void SetMergeForcedFieldsHook(MergeForcedFieldsHook hook) { MergeHook() = std::move(hook); }

void FillKeyFields() {
  if (FillHook()) FillHook()();
}

std::optional<std::string> MergeForcedFields(int16_t table) {
  if (!MergeHook()) return std::nullopt;
  return MergeHook()(table);
}

}  // namespace archive
