#pragma once
// The state that lives as long as the program and that command handlers
// receive by reference. Members are constructed in declaration order, which
// is the order of registration:
//   1. SamplerService: built with the sampler worker count; its workers start
//      here, before any window exists, and are never joined.
//   2. AttachedControlRelay: pending attached-control requests by id.
//   3. AttachedDiscoveryPath: the discovery file written at setup.
//   4. AttachedControlSessionState: this run's control discovery record.
// Each joins this struct, in this order, together with the subsystem that
// owns it.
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
