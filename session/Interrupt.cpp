#include "session/Interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace stelvane::session {

namespace {

// Counted where the interruption arrives (a signal handler, or the thread the
// console starts for its control handler) and read by the program's own flow.
// A lock-free atomic is both safe to touch from a signal handler and seen
// whole by the other thread.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Count() {
  int seen = g_interrupts.load(std::memory_order_relaxed);
  while (seen < 1000 &&
         !g_interrupts.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {
  }
}

#ifdef _WIN32
// The console's control handler stays installed for every later press, where
// the C runtime's signal() would fall back to its default (ending the process
// at once) after the first. Closing the console window, logging off and shutting
// down keep the system's handling: the process is ended after them whatever a
// handler answers.
BOOL WINAPI CountControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  Count();
  return TRUE;
}
#else
extern "C" void CountInterrupt(int) { Count(); }
#endif

}  // namespace

void InstallInterruptHandlers() {
#ifdef _WIN32
  // Added once: the console calls every registered copy for each press.
  static const bool installed = SetConsoleCtrlHandler(CountControlEvent, TRUE) != 0;
  (void)installed;
#else
  struct sigaction action {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
  // A closed terminal or ssh session hangs up: asked to stop like any other,
  // so that an update under way ends and the bench's copies are cleared.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
}

int InterruptsReceived() { return g_interrupts.load(std::memory_order_relaxed); }

}  // namespace stelvane::session
