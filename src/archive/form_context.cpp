#include "archive/form_context.h"

namespace archive {

ClsFrm& FormContext() {
  static ClsFrm context;
  return context;
}

}  // namespace archive
