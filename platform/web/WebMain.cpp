// The web page's program: the composition every front end starts from, with
// the page as its front end: the built-in simulator with ?simulate[=TEXT],
// otherwise the box over WebUSB; the one controller in the page's window,
// until the window closes.
#include <emscripten.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"
#include "platform/factory/Composition.h"
#include "platform/web/WebClock.h"
#include "platform/web/WebWindowSystem.h"

// The ?simulate text's length in bytes, -1 without one; then the text itself,
// NUL characters included, into `size` bytes and a terminating NUL.
EM_JS(int, web_simulate_length, (), {
  const text = StelvanePage.simulateText();
  return text === null ? -1 : lengthBytesUTF8(text);
});
EM_JS(void, web_simulate_text, (char* out, int size), { stringToUTF8(StelvanePage.simulateText(), out, size + 1); });
EM_JS(void, web_load_saved, (const char* name, const char* path), {
  StelvanePage.loadSaved(UTF8ToString(name), UTF8ToString(path));
});
EM_JS(void, web_store_saved, (const char* name, const char* text), {
  StelvanePage.storeSaved(UTF8ToString(name), UTF8ToString(text));
});
EM_JS(void, web_started, (int simulated), { StelvanePage.started(simulated !== 0); });

namespace {

const stelvane::CVXDlg* g_dialog = nullptr;

std::optional<std::string> SimulateText() {
  const int length = web_simulate_length();
  if (length < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  web_simulate_text(text.data(), length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A NUL cannot reach the simulator whole: every text it turns into (a file
// name, a message) would end there, and what came before could be taken for
// a world of its own. It is shown as the address writes it.
std::optional<std::string> NulProblem(const std::string& text) {
  if (text.find('\0') == std::string::npos) return std::nullopt;
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string("%00") : std::string(1, c);
  return "simulator text with a NUL character: '" + shown + "'";
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Whether leaving the page now would cut an update short.
extern "C" EMSCRIPTEN_KEEPALIVE int WebUpdating() { return g_dialog != nullptr && g_dialog->Updating() ? 1 : 0; }

int main() {
  using namespace stelvane;
  web::WebClock clock;
  web::WebWindowSystem window(clock);

  // "Firmware.cfg" beside the program, in memory, kept in the browser's
  // local storage between visits.
  const std::string folder = std::string(web::kExecutablePath).substr(0, std::string(web::kExecutablePath).rfind('/'));
  ::mkdir(folder.c_str(), 0755);
  const std::string configPath = ResolveFirmwareConfigPath(folder);
  web_load_saved(kFirmwareConfigName, configPath.c_str());
  std::string savedConfig = FileText(configPath);
  window.SetAfterEvent([&] {
    const std::string now = FileText(configPath);
    if (now != savedConfig) {
      savedConfig = now;
      web_store_saved(kFirmwareConfigName, now.c_str());
    }
  });

  BridgeRequest request;
  request.simulate = SimulateText();
  if (request.simulate) {
    if (const auto problem = NulProblem(*request.simulate)) {
      window.ReportError(*problem);
      return 1;
    }
  }
  Composition composition(request, clock);
  if (composition.Problem() == BridgeProblem::None) web_started(composition.Connection().Simulated() ? 1 : 0);
  const int code = RunWindowProgram(composition, window, [](CVXDlg& dialog) { g_dialog = &dialog; });
  g_dialog = nullptr;
  return code;
}
