#include "process_end.h"

namespace qelsim {

bool ProcessEnding() { return false; }

}  // namespace qelsim
