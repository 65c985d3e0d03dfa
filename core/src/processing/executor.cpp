/*
 * Hands out one shared serial executor, built on first use.
 */
#include "processing/executor.hpp"

namespace pelmora {

Executor& serial_executor() {
  static SerialExecutor serial;
  return serial;
}

}  // namespace pelmora
