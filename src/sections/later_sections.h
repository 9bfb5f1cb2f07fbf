// The transfer and registration routines of the sections that follow J in the section
// lists: H (tables 023 and 024), M (014), K (026), L (019), O (010, no registration),
// T (015), prospects A (022), B and C (025), D (028) and the purchases prospect (043).
//
// Arguments as the section sequence passes them: `accumulate` is run argument 6,
// `option5` run argument 5, `status` the status flag (table 088 offset 392 holds "X"),
// `regime` the declaration's regime, `isNew` the record-new flag of the section record.
// A transfer routine copies the section from the IVADAT record into its record set and
// reports a refused value through the section success flag; a registration routine
// enters the copied fields in the register.
//
// Routines not yet built are in sections_not_built.cpp: they change nothing, so the
// sequence neither stores nor marks nor lists their section.
#pragma once

#include <cstdint>
#include <string_view>

namespace sections {

void TransferSectionH(std::string_view accumulate, bool isNew);
void RegisterSectionH();

void TransferSectionM(std::string_view accumulate, bool isNew);
void RegisterSectionM();

void TransferSectionK(bool isNew);
void RegisterSectionK();

void TransferSectionL(std::string_view option5, bool status, std::string_view accumulate, int16_t regime,
                      bool isNew);
void RegisterSectionL(std::string_view option5, bool status, std::string_view accumulate, int16_t regime);

void TransferSectionO(bool isNew);

void TransferSectionT(std::string_view accumulate, int16_t regime, bool isNew);
void RegisterSectionT(std::string_view accumulate, int16_t regime);

void TransferProspectA(std::string_view option5, bool status, bool isNew);
void RegisterProspectA(std::string_view option5, bool status);

void TransferProspectB(std::string_view option5, bool status, bool isNew);
void RegisterProspectB(std::string_view option5, bool status);

void TransferProspectC(bool isNew);
void RegisterProspectC();

void TransferProspectD(std::string_view option5, bool status, bool isNew);
void RegisterProspectD(std::string_view option5, bool status);

void TransferPurchases(bool isNew);
void RegisterPurchases();

}  // namespace sections
