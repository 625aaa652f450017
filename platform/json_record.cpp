/*
 * Streams a fault as its place, a colon, then its cause or the value found.
 */
#include "platform/json_record.h"

namespace vrl::json {

std::ostream& operator<<(std::ostream& out, const FieldFault& fault) {
  out << fault.member_place() << fault.element << ": ";
  // refused() fills only the cause, so found would print empty here.
  if (fault.fault == RecordFault::refused) return out << fault.cause;
  return out << "found " << fault.found;
}

}  // namespace vrl::json
