#pragma once
// Ctrl-C and SIGTERM (on Windows: Ctrl-C and Ctrl-Break at the console). The
// handler only counts them, every one of them; the session's clock looks at
// the count from the program's own flow, where it is safe to act.
namespace stelvane::session {

// Installs the handler for SIGINT and SIGTERM, or the console's control
// handler on Windows; calling it again changes nothing. A signal interrupts a
// read from the terminal (a question then gets its default answer) rather than
// letting it wait on.
void InstallInterruptHandlers();

// How many interruptions have arrived since the start.
int InterruptsReceived();

}  // namespace stelvane::session
