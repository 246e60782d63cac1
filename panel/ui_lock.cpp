/*
 * Returns one recursive mutex for the whole process, built on first use.
 */
#include "panel/ui_lock.h"

namespace wv::panel {

std::recursive_mutex& UiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace wv::panel
