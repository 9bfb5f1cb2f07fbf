// The form context: what the section being transferred tells the load and store
// routines of the record buffers. One instance lives for the whole process.
#pragma once

#include <cstdint>
#include <vector>

namespace archive {

class ClsFrm {
 public:
  // 1 the form's records are new; 2 or 4 they exist (4: store nothing); 999 a store
  // failed.
  int16_t BufState() const { return buf_state_; }
  void BufState(int16_t state) { buf_state_ = state; }

  // The form's table numbers in order; the first is the main table. Loading and storing
  // stop at a table number 0.
  std::vector<int16_t>& ColTabDb() { return col_tab_db_; }
  const std::vector<int16_t>& ColTabDb() const { return col_tab_db_; }
  void ClearColTabDb() { col_tab_db_.clear(); }

 private:
  int16_t buf_state_ = 0;
  std::vector<int16_t> col_tab_db_;
};

// The process-wide form context.
ClsFrm& FormContext();

}  // namespace archive
