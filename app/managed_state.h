#pragma once
// The state that lives as long as the program and that command handlers
// receive by reference, in the order it is registered: the sampler service,
// built with the sampler worker count (its workers start with it, before any
// window exists, and are never joined), then attached control's relay, its
// discovery path and its session record, which start empty and are filled
// by the setup.
#include <utility>

#include "app/attached/attached_relay.h"
#include "app/attached/control_session.h"
#include "worldgen_core/sampler/service/sampler_service.h"

namespace vrl::app {

struct ManagedState {
  explicit ManagedState(wg::SamplerService sampler_service) : sampler(std::move(sampler_service)) {}
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  wg::SamplerService sampler;
  attached::AttachedControlRelay attached_relay;
  attached::AttachedDiscoveryPath attached_discovery_path;
  attached::AttachedControlSessionState attached_session;
};

}  // namespace vrl::app
