// The web page's program: it gets its bridge from the factory (the built-in
// simulator with ?simulate[=TEXT], otherwise the box over WebUSB), runs the
// one controller in the page's window, and ends when the window closes.
#include <emscripten.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"
#include "platform/factory/BridgeFactory.h"
#include "platform/web/WebClock.h"
#include "platform/web/WebWindowSystem.h"
#include "ui/IdentityText.h"

EM_JS(int, web_simulate_text, (char* out, int size), {
  const text = StelvanePage.simulateText();
  if (text === null) return 0;
  stringToUTF8(text, out, size);
  return 1;
});
EM_JS(void, web_load_saved, (const char* name, const char* path), {
  StelvanePage.loadSaved(UTF8ToString(name), UTF8ToString(path));
});
EM_JS(void, web_store_saved, (const char* name, const char* text), {
  StelvanePage.storeSaved(UTF8ToString(name), UTF8ToString(text));
});
EM_JS(void, web_set_tooltip, (const char* text), { StelvanePage.setTooltip(UTF8ToString(text)); });
EM_JS(void, web_started, (int simulated), { StelvanePage.started(simulated !== 0); });
EM_JS(void, web_no_bridge, (const char* text), { StelvanePage.noBridge(UTF8ToString(text)); });

namespace {

constexpr char kCaption[] = "Tarvo";
constexpr char kNoUsbText[] =
    "This page cannot reach a program box over USB yet.\n"
    "Open it with ?simulate at the end of its address to run on the built-in simulator.";

const stelvane::CVXDlg* g_dialog = nullptr;

std::optional<std::string> SimulateText() {
  std::array<char, 1024> text{};
  if (web_simulate_text(text.data(), static_cast<int>(text.size())) == 0) return std::nullopt;
  return std::string(text.data());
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

  BridgeRequest request;
  request.simulate = SimulateText();
  BridgeResult opened = OpenBridge(request, clock);
  if (!opened.connection) {
    // A malformed simulator text is named as the factory says it; a page
    // without a USB bridge points to the demo.
    const std::string text = opened.problem == BridgeProblem::BadRequest ? opened.message : kNoUsbText;
    web_no_bridge(text.c_str());
    window.MessageBox(text, kCaption, MbIcon::Stop, MbButtons::Ok);
    return 1;
  }
  BridgeConnection& connection = *opened.connection;

  CVXDlg dialog(window, connection.Bridge(), clock);
  g_dialog = &dialog;
  window.SetBarModel(&dialog.Progress());
  window.SetHotPlugSource(&connection.HotPlug());
  window.SetAfterEvent([&] {
    web_set_tooltip(IdentityTooltip(dialog.BootInfo(), dialog.UsbConnected(), dialog.BoxImageInfo()).c_str());
    const std::string now = FileText(configPath);
    if (now != savedConfig) {
      savedConfig = now;
      web_store_saved(kFirmwareConfigName, now.c_str());
    }
  });
  web_started(connection.Simulated() ? 1 : 0);
  window.RunModal(dialog);

  g_dialog = nullptr;
  window.SetHotPlugSource(nullptr);
  std::string error;
  if (!connection.Finish(error)) {
    window.MessageBox(error, kCaption, MbIcon::Stop, MbButtons::Ok);
    return 1;
  }
  return 0;
}
