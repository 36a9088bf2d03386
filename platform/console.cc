#include "platform/console.h"

#include "platform/log_file.h"

namespace orbiloge {

// Every console text is copied to the log file, when one is open, at this one
// place, so that no message can reach the console without reaching the log.
// Colour changes are not text and never reach the file.
void writeText(std::string_view utf8) {
  env().writeOut(utf8);
  logConsoleText(utf8);
}

void writeColoured(int attribute, std::string_view utf8) {
  Env& e = env();
  e.setTextAttribute(attribute);
  e.writeOut(utf8);
  e.setTextAttribute(kAttrNormal);
  logConsoleText(utf8);
}

}  // namespace orbiloge
