// Ctrl-C at the console of stelvane.exe: every press is counted and none ends
// the program, so a second one still reaches the recovery text and the dumps.
#include <windows.h>

#include <gtest/gtest.h>

#include "session/Interrupt.h"

namespace stelvane::session {
namespace {

// The console's handler runs on a thread of its own: wait for it to count.
bool CountReaches(int n) {
  for (int i = 0; i < 2000 && InterruptsReceived() < n; ++i) Sleep(5);
  return InterruptsReceived() == n;
}

TEST(ConsoleInterrupt, EveryPressIsCountedOnceAndNoneEndsTheProgram) {
  // The presses go to every program on the console: unless this one is alone
  // on its console (or has none that takes them), it gets a console of its own.
  DWORD attached[2] = {};
  if (GetConsoleProcessList(attached, 2) != 1) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console of its own (error " << GetLastError() << ")";
  }
  // A test runner may have started this program with Ctrl-C ignored.
  SetConsoleCtrlHandler(nullptr, FALSE);
  InstallInterruptHandlers();
  InstallInterruptHandlers();  // a second installation adds no second count
  ASSERT_EQ(InterruptsReceived(), 0);

  // Ctrl-C only: Wine sends no Ctrl-Break to a whole console.
  int expected = 0;
  for (int press = 0; press < 3; ++press) {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      ASSERT_EQ(expected, 0) << "the console took the first presses but refused a later one";
      GTEST_SKIP() << "this console sends no control events (error " << GetLastError() << ")";
    }
    ++expected;
    ASSERT_TRUE(CountReaches(expected)) << "counted " << InterruptsReceived() << " of " << expected;
  }
}

}  // namespace
}  // namespace stelvane::session
