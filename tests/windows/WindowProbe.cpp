// Looks at a running window from outside, for the window test under Wine:
//   WindowProbe TITLE [ID...]
// prints "client WIDTHxHEIGHT" for the top-level window with that title, then
// one line per child control: "ID shown|hidden enabled|disabled TEXT", with
// "checked" before the text for a checked radio button or check box.
// Exits 1 when there is no such window.
//   WindowProbe TITLE --sequence SECONDS STEP...
// watches for states that may last only a moment: prints "watching" once it
// looks (the window may not exist yet), then samples the controls every
// millisecond until each STEP has been seen, one after the other. A STEP is
// "ID shown|hidden[,ID shown|hidden...]". Prints every state it passes
// through; exits 0 when all steps were seen within SECONDS, else 1.
//   WindowProbe TITLE --tooltip
// prints "tooltip TEXT" for each shown tooltip of the window's program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Step = std::vector<std::pair<int, bool>>;  // control, shown

Step ParseStep(const std::string& text) {
  Step step;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ',')) {
    std::stringstream words(part);
    int id = 0;
    std::string state;
    words >> id >> state;
    step.emplace_back(id, state == "shown");
  }
  return step;
}

int Sequence(const char* title, double seconds, int count, char** texts) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) steps.push_back(ParseStep(texts[i]));
  std::printf("watching\n");
  std::fflush(stdout);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  std::size_t next = 0;
  std::string last;
  while (next < steps.size() && GetTickCount64() < end) {
    HWND window = FindWindowA(nullptr, title);
    std::string state = window == nullptr ? "no window" : "";
    bool matches = window != nullptr;
    for (const auto& [id, shown] : steps[next]) {
      const bool is = window != nullptr && IsWindowVisible(GetDlgItem(window, id));
      if (window != nullptr) state += std::to_string(id) + (is ? " shown " : " hidden ");
      matches = matches && is == shown;
    }
    if (state != last) {
      std::printf("step %zu: %s\n", next + 1, state.c_str());
      std::fflush(stdout);
      last = state;
    }
    if (matches) {
      ++next;
      last.clear();
      continue;
    }
    Sleep(1);
  }
  std::printf(next == steps.size() ? "all steps seen\n" : "step %zu never seen\n", next + 1);
  return next == steps.size() ? 0 : 1;
}

}  // namespace

// A tooltip control answers WM_GETTEXT with the tip it shows.
int Tooltips(const char* title) {
  HWND window = FindWindowA(nullptr, title);
  if (window == nullptr) {
    std::printf("no window\n");
    return 1;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  struct Search {
    DWORD process;
    int shown = 0;
  } search{process};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        char cls[64] = {};
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        GetClassNameA(w, cls, sizeof cls);
        if (owner != s.process || lstrcmpiA(cls, "tooltips_class32") != 0 || !IsWindowVisible(w)) return TRUE;
        char text[512] = {};
        DWORD_PTR unused = 0;
        SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                            &unused);
        std::printf("tooltip %s\n", text);
        ++s.shown;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.shown > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: WindowProbe TITLE [ID...] | TITLE --sequence SECONDS STEP...\n");
    return 2;
  }
  if (argc >= 4 && std::string(argv[2]) == "--sequence") {
    return Sequence(argv[1], std::atof(argv[3]), argc - 4, argv + 4);
  }
  if (argc == 3 && std::string(argv[2]) == "--tooltip") return Tooltips(argv[1]);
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
