/*
 * Cuts a name to 15 bytes, since pthread_setname_np refuses longer ones.
 */
#include "platform/shell/thread_name.h"

#include <pthread.h>

#include <string>

namespace vrl::shell {

void name_current_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace vrl::shell
