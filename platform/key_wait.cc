/*
 * Waits for a key only when all three console facts agree.
 */
#include "platform/key_wait.h"

namespace orbiloge {

bool waitsForKey(const ConsoleFacts& console) {
  return console.hasConsole && console.windowVisible && console.processCount == 1;
}

}  // namespace orbiloge
