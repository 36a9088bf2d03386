// The Windows entry point: the command line arrives as UTF-16 and is handed
// on as UTF-8, the program's own encoding, so that a database path outside the
// console's code page reaches the engine intact.
#include <string>
#include <vector>

#include "driver/polling.h"
#include "platform/http.h"
#include "platform/text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(orbiloge::utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return orbiloge::runProgram(argc, pointers.data(), orbiloge::httpGet);
}
