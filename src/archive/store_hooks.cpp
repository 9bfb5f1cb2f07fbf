#include "archive/store_hooks.h"

#include <utility>

namespace archive {
namespace {

FillKeyFieldsHook& FillHook() {
  static FillKeyFieldsHook hook;
  return hook;
}

MergeForcedFieldsHook& MergeHook() {
  static MergeForcedFieldsHook hook;
  return hook;
}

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
