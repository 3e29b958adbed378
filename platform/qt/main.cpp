// stelvane-link: the desktop window.
#include "platform/qt/DesktopApp.h"

int main(int argc, char** argv) { return stelvane::qt::RunDesktop(argc, argv); }
