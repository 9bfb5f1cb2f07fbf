// The section routines that this build does not have yet. Each leaves its record as it
// was read and the section success flag as the run set it (true), so the section
// sequence neither stores, marks nor lists these sections. Replace each pair here by
// its own file when the section is built.

namespace sections {

}  // namespace sections
