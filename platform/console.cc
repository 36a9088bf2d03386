#include "platform/console.h"

namespace orbiloge {

bool verboseMode = false;

void writeText(std::string_view utf8) { env().writeOut(utf8); }

void writeColoured(int attribute, std::string_view utf8) {
  Env& e = env();
  e.setTextAttribute(attribute);
  e.writeOut(utf8);
  e.setTextAttribute(kAttrNormal);
}

}  // namespace orbiloge
