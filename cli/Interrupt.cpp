#include "cli/Interrupt.h"

#include <csignal>

namespace stelvane::cli {

namespace {

volatile std::sig_atomic_t g_interrupts = 0;

extern "C" void CountInterrupt(int) {
  // A plain store of a sig_atomic_t is all a handler may safely do here.
  if (g_interrupts < 1000) g_interrupts = g_interrupts + 1;
}

}  // namespace

void InstallInterruptHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, CountInterrupt);
  std::signal(SIGTERM, CountInterrupt);
#else
  struct sigaction action {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

int InterruptsReceived() { return g_interrupts; }

}  // namespace stelvane::cli
