#include "frontpage/front_page.h"

namespace frontpage {

// The front page is not part of this build yet: nothing is written, and the run
// reports no transfer for ANAGRA records.
bool CreateFrontPage(int16_t /*declarationType*/) { return false; }
bool UpdateFrontPage(const std::string& /*updateMode*/) { return false; }

}  // namespace frontpage
