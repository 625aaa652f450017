#pragma once
// The four commands through which the page drives the preview sampling
// service: set_preview_stack, set_current_viewport_render_run,
// sample_preview_tile (raw tile bytes) and scan_region_metrics (a report).
// Each decodes its arguments, makes the checks that need no service, then
// waits for one blocking job that does the service work.
#include "app/command_dispatcher.h"

namespace vrl::app {

void register_preview_commands(CommandTable& table);

}  // namespace vrl::app
