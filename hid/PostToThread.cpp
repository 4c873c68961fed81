/*
 * Keeps the single mutex that PostToThread shares across all receivers and callables.
 */
#include "hid/PostToThread.h"

namespace hid::detail {

std::mutex& PostMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace hid::detail
