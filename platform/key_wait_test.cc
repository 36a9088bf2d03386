/*
 * Checks waitsForKey against a table of ways the program can be started, each paired with the
 * console facts it gives and whether a key wait is expected.
 */
#include "platform/key_wait.h"

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

TEST(WaitsForKeyTest, OnlyAVisibleConsoleOfItsOwn) {
  const struct {
    const char* how;
    ConsoleFacts console;
    bool waits;
  } cases[] = {
      {"a double click", {true, true, 1}, true},
      {"typed in cmd", {true, true, 2}, false},
      {"started by a batch file under cmd", {true, true, 3}, false},
      {"a scheduled task's hidden console", {true, false, 1}, false},
      {"a hidden console shared with another program", {true, false, 2}, false},
      {"input from a file or a pipe, in a visible window", {false, true, 1}, false},
      {"no console at all", {false, false, 0}, false},
      {"a console that lists no process", {true, true, 0}, false},
  };
  // Each failure message carries the case's `how` text, which names the way of starting that went
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(waitsForKey(c.console), c.waits) << c.how;
}

}  // namespace
}  // namespace orbiloge
