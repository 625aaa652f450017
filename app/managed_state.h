#pragma once
// The state that lives as long as the program and that command handlers
// receive by reference: the sampler service, built with the sampler worker
// count. Its workers start with it, before any window exists, and are never
// joined.
#include <utility>

#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::app {

struct ManagedState {
  explicit ManagedState(wg::SamplerService sampler_service) : sampler(std::move(sampler_service)) {}
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  wg::SamplerService sampler;
};

}  // namespace vrl::app
