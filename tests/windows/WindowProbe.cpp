// Looks at a running window from outside, for the window test under Wine:
//   WindowProbe TITLE [ID...]
// prints "client WIDTHxHEIGHT" for the top-level window with that title, then
// one line per child control: "ID shown|hidden enabled|disabled TEXT", with
// "checked" before the text for a checked radio button or check box.
// Exits 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: WindowProbe TITLE [ID...]\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) {
    std::printf("no window\n");
    return 1;
  }
  RECT client{};
  GetClientRect(window, &client);
  std::printf("client %ldx%ld\n", client.right, client.bottom);
  for (int i = 2; i < argc; ++i) {
    const int id = std::atoi(argv[i]);
    HWND child = GetDlgItem(window, id);
    char text[256] = {};
    DWORD_PTR unused = 0;
    if (child != nullptr) {
      SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                          2000, &unused);
    }
    const bool checked = child != nullptr && SendMessageA(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::printf("%d %s %s %s%s\n", id, child && IsWindowVisible(child) ? "shown" : "hidden",
                child && IsWindowEnabled(child) ? "enabled" : "disabled", checked ? "checked " : "", text);
  }
  return 0;
}
