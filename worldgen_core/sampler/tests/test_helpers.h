#pragma once
// Small helpers shared by the service tests.
#include <stdexcept>
#include <string>

#include "platform/poison_lock.h"
#include "worldgen_core/sampler/service/stack_install.h"

namespace vrl::wg::testing {

// Breaks a lock the way a failing holder does.
template <typename T>
void poison(PoisonLock<T>& lock) {
  try {
    auto guard = lock.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Installs a document given as JSON text, without the vanilla fill-in.
inline Status install(const SamplerService& service, const std::string& revision, const std::string& document) {
  auto parsed = read_stack_payload(service, document, std::nullopt);
  if (!parsed) return fail(parsed.error());
  return install_stack_document(service, revision, std::move(*parsed));
}

}  // namespace vrl::wg::testing
