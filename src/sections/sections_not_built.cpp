// The section routines that this build does not have yet. Each leaves its record as it
// was read and the section success flag as the run set it (true), so the section
// sequence neither stores, marks nor lists these sections. Replace each pair here by
// its own file when the section is built.
#include "sections/later_sections.h"

namespace sections {

void TransferSectionH(std::string_view, bool) {}
void RegisterSectionH() {}

void TransferSectionM(std::string_view, bool) {}
void RegisterSectionM() {}

void TransferSectionK(bool) {}
void RegisterSectionK() {}

void TransferSectionL(std::string_view, bool, std::string_view, int16_t, bool) {}
void RegisterSectionL(std::string_view, bool, std::string_view, int16_t) {}

void TransferSectionO(bool) {}

void TransferSectionT(std::string_view, int16_t, bool) {}
void RegisterSectionT(std::string_view, int16_t) {}

void TransferProspectA(std::string_view, bool, bool) {}
void RegisterProspectA(std::string_view, bool) {}

void TransferProspectB(std::string_view, bool, bool) {}
void RegisterProspectB(std::string_view, bool) {}

void TransferProspectC(bool) {}
void RegisterProspectC() {}

void TransferProspectD(std::string_view, bool, bool) {}
void RegisterProspectD(std::string_view, bool) {}

void TransferPurchases(bool) {}
void RegisterPurchases() {}

}  // namespace sections
