#include "diagnostics/headless_host.h"

namespace vrl::diagnostics {

// The host arrives with the learning store; until then the branch says so
// instead of pretending to serve.
Status run_headless_host(std::FILE*, std::FILE*) { return fail("the headless host is not built yet"); }

}  // namespace vrl::diagnostics
