// Records the message boxes shown while it lives, instead of writing them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "support/message_records.h"

namespace envtest {

struct Box {
  int32_t number;
  int32_t style;
  std::string text;
};

class BoxRecorder {
 public:
  BoxRecorder() {
    Boxes().clear();
    platform::SetMessageBoxObserver(&Record);
  }
  ~BoxRecorder() { platform::SetMessageBoxObserver(nullptr); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  const std::vector<Box>& boxes() const { return Boxes(); }
  void clear() { Boxes().clear(); }
  // Every text shown, one after the other (for "never appears" checks).
  std::string AllText() const {
    std::string all;
    for (const Box& box : Boxes()) all += box.text + "\n";
    return all;
  }

 private:
  static std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
  }
  static void Record(int32_t number, int32_t style, const std::string& text) {
    Boxes().push_back({number, style, text});
  }
};

// One record of the message file: Id, Buttons, text length, text.
using testsupport::MessageRecord;

}  // namespace envtest
