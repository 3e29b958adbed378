#include "platform/web/WebWindowSystem.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

#include "port/Controls.h"
#include "ui/BarPaint.h"
#include "ui/MainWindow.h"

// The page's side: StelvanePage in page.js. Strings are read before any
// await, and the bar's pixels copied at once: the heap may grow while a dialog
// is open. The chosen file arrives under its own name, made a plain name by
// the page, for the version check.
EM_JS(void, web_build_window, (const char* json), { StelvanePage.buildWindow(JSON.parse(UTF8ToString(json))); });
EM_JS(void, web_show, (int id, int show), { StelvanePage.show(id, show !== 0); });
EM_JS(void, web_enable, (int id, int enable), { StelvanePage.enable(id, enable !== 0); });
EM_JS(void, web_move, (int id, int x, int y, int w, int h), { StelvanePage.move(id, x, y, w, h); });
EM_JS(void, web_set_text, (int id, const char* text), { StelvanePage.setText(id, UTF8ToString(text)); });
EM_JS(int, web_is_checked, (int id), { return StelvanePage.isChecked(id) ? 1 : 0; });
EM_JS(void, web_set_check, (int id, int checked), { StelvanePage.setCheck(id, checked !== 0); });
EM_JS(void, web_paint_bar, (const std::uint8_t* rgba, int w, int h, int percent, const char* text, int r, int g, int b), {
  StelvanePage.paintBar(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, percent, UTF8ToString(text),
                       "rgb(" + r + "," + g + "," + b + ")");
});
EM_JS(void, web_minimize, (), { StelvanePage.minimize(); });
EM_JS(void, web_destroy, (), { StelvanePage.destroy(); });
EM_JS(void, web_wake, (), { StelvanePage.wakeUp(); });
EM_JS(void, web_ticked, (int timerId), { StelvanePage.ticked(timerId); });
EM_JS(void, web_set_tooltip, (const char* text), { StelvanePage.setTooltip(UTF8ToString(text)); });
EM_JS(void, web_report_error, (const char* text), { StelvanePage.reportError(UTF8ToString(text)); });
EM_ASYNC_JS(void, web_wait, (int ms), { await StelvanePage.waitForEvent(ms); });
EM_ASYNC_JS(int, web_message_box, (const char* text, const char* caption, int icon, int yesNo), {
  const t = UTF8ToString(text);
  const c = UTF8ToString(caption);
  return await StelvanePage.messageBox(t, c, icon, yesNo !== 0);
});
EM_ASYNC_JS(int, web_open_file, (const char* filter, const char* folder, char* out, int outSize), {
  const f = UTF8ToString(filter);
  const dir = UTF8ToString(folder);
  const file = await StelvanePage.chooseFile(f);
  if (!file) return 0;
  let text;
  try {
    if (file.error) throw new Error(file.error);
    try { FS.mkdir(dir); } catch (e) {}
    text = dir + "/" + file.name;
    FS.writeFile(text, file.data);
  } catch (e) {
    text = String(e.message || e);
    stringToUTF8(text, out, outSize);
    return -1;
  }
  stringToUTF8(text, out, outSize);
  return 1;
});
EM_ASYNC_JS(void, web_show_about, (), { await StelvanePage.about(); });

namespace stelvane::web {

namespace {

WebWindowSystem* g_window = nullptr;

// The frame of the bar: the classic window system's dark shadow colour.
constexpr ColorRef kBarFrameColor = Rgb(105, 105, 105);

constexpr char kCannotReadFile[] = "The browser could not read the chosen file:\n";

// The longest sleep without anything due: a page event wakes it earlier.
constexpr std::int32_t kIdleCapMs = 1000;

// `text` as a JSON string; the table's texts are UTF-8 and pass as they are.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + '"';
}

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Lamp: return "lamp";
    case ControlKind::ImageButton: return "imageButton";
    case ControlKind::Radio: return "radio";
    case ControlKind::CheckBox: return "checkBox";
    case ControlKind::Bar: return "bar";
    case ControlKind::Text: return "text";
  }
  return "";
}

// The window as the page builds it: the one control table, the background
// picture and the window's texts.
std::string WindowDescription() {
  std::string json = "{\"title\":" + JsonString(kWindowTitle) + ",\"caption\":" + JsonString(kNamedCaption) +
                     ",\"aboutMenuItem\":" + JsonString(kAboutMenuItem) + ",\"aboutTitle\":" +
                     JsonString(kAboutTitle) + ",\"aboutLine\":" + JsonString(kAboutLine) + ",\"aboutOk\":" +
                     JsonString(kAboutOk) + ",\"background\":" + std::to_string(IDB_BACKGROUND) +
                     ",\"controls\":[";
  for (std::size_t i = 0; i < kMainControls.size(); ++i) {
    const ControlEntry& c = kMainControls[i];
    if (i != 0) json += ',';
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    json += "{\"id\":" + std::to_string(c.id) + ",\"kind\":\"" + KindName(c.kind) + "\",\"picture\":" +
            std::to_string(c.picture) + ",\"pressedPicture\":" + std::to_string(c.pressedPicture) +
            ",\"groupStart\":" + flag(c.groupStart) + ",\"hidden\":" + flag(StartsHidden(c.id)) +
            ",\"name\":" + JsonString(c.accessibleName) + "}";
  }
  return json + "]}";
}

}  // namespace

WebWindowSystem::WebWindowSystem(IClock& clock) : clock_(clock), queue_(clock) {
  g_window = this;
  web_build_window(WindowDescription().c_str());
}

WebWindowSystem::~WebWindowSystem() {
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink(nullptr);
  if (g_window == this) g_window = nullptr;
}

void WebWindowSystem::ShowView(const CProcessCtrlEx& bar, std::function<std::string()> tooltip) {
  bar_ = &bar;
  tooltip_ = std::move(tooltip);
}

void WebWindowSystem::AfterStart(std::function<void()> task) { Post(posted::Task{std::move(task)}); }

void WebWindowSystem::ReportError(std::string_view text) {
  const std::string t(text);
  web_report_error(t.c_str());
  MessageBox(t, kNamedCaption, MbIcon::Stop, MbButtons::Ok);
}

void WebWindowSystem::AfterEvent() {
  if (tooltip_) web_set_tooltip(tooltip_().c_str());
  if (afterEvent_) afterEvent_();
}

void WebWindowSystem::SetHotPlugSource(IHotPlugSource* source, unsigned periodMs) {
  if (hotPlug_ != nullptr) hotPlug_->SetNotifySink(nullptr);
  hotPlug_ = source;
  hotPlugPeriod_ = periodMs;
  if (source == nullptr) return;
  source->SetNotifySink([this](std::uint32_t event, std::vector<std::uint8_t> record) {
    // Only a registered window hears of devices, as with the system's own
    // notifications.
    if (!registered_ || destroyed_) return;
    Post(posted::DeviceChange{event, std::move(record)});
  });
}

void WebWindowSystem::Post(Event e) {
  if (destroyed_) return;
  queue_.Post(std::move(e));
  web_wake();
}

void WebWindowSystem::PostCommand(int controlId) { Post(posted::Command{controlId}); }
void WebWindowSystem::PostCancel() { Post(posted::Cancel{}); }
void WebWindowSystem::PostLButtonDown(int x, int y) { Post(posted::LButtonDown{x, y}); }
void WebWindowSystem::PostAbout() { Post(posted::About{}); }

void WebWindowSystem::Dispatch(const Event& e) {
  if (dialog_ == nullptr || destroyed_) return;
  IDialogEvents& d = *dialog_;
  struct Visitor {
    IDialogEvents& d;
    void operator()(const posted::Command& c) const { d.OnCommand(c.id); }
    void operator()(const posted::Cancel&) const { d.OnCancel(); }
    // MK_LBUTTON, as the window system reports a left press.
    void operator()(const posted::LButtonDown& p) const { d.OnLButtonDown(0x0001, p.x, p.y); }
    void operator()(const posted::About&) const { d.OnSysCommand(IDM_ABOUTBOX, 0); }
    void operator()(const posted::Task& t) const { t.run(); }
    void operator()(const posted::DeviceChange& c) const { d.OnDeviceChange(c.event, c.record); }
  };
  std::visit(Visitor{d}, e);
  AfterEvent();
}

void WebWindowSystem::PollHotPlug() {
  // A message box opened by a notification awaits the page; the bridge is not
  // asked again until that notification has been handled.
  if (hotPlug_ == nullptr || polling_) return;
  const std::uint32_t now = clock_.TickCount();
  if (static_cast<std::int32_t>(now - nextHotPlugPoll_) < 0) return;
  nextHotPlugPoll_ = now + hotPlugPeriod_;
  polling_ = true;
  hotPlug_->Poll();
  polling_ = false;
}

bool WebWindowSystem::DispatchOne() {
  if (destroyed_) return false;
  PollHotPlug();
  const auto next = queue_.Next();
  if (!next) return false;
  if (const auto* e = std::get_if<Event>(&*next)) {
    Dispatch(*e);
  } else if (dialog_ != nullptr) {
    const std::uint32_t timerId = std::get<EventQueue<Event>::TimerTick>(*next).id;
    web_ticked(static_cast<int>(timerId));
    dialog_->OnTimer(timerId);
    AfterEvent();
  }
  return true;
}

std::uint32_t WebWindowSystem::IdleTime() {
  const std::uint32_t now = clock_.TickCount();
  const std::int32_t untilPoll = hotPlug_ != nullptr ? static_cast<std::int32_t>(nextHotPlugPoll_ - now)
                                                     : kIdleCapMs;
  return queue_.Timers().UntilDue(now, static_cast<std::uint32_t>(std::max(untilPoll, 0)));
}

int WebWindowSystem::RunModal(IDialogEvents& dialog) {
  Attach(dialog);
  dialog.OnInitDialog();
  AfterEvent();
  while (!destroyed_) {
    if (!DispatchOne()) web_wait(static_cast<int>(IdleTime()));
  }
  return 0;
}

MbResult WebWindowSystem::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                     MbButtons buttons) {
  const int answer = web_message_box(std::string(text).c_str(), std::string(caption).c_str(),
                                     static_cast<int>(icon), buttons == MbButtons::YesNo ? 1 : 0);
  if (buttons == MbButtons::Ok) return MbResult::Ok;
  return answer == 1 ? MbResult::Yes : MbResult::No;
}

std::optional<std::string> WebWindowSystem::OpenFileDialog(std::string_view /*defaultExt*/,
                                                           std::string_view filter) {
  // The browser's own chooser shows the filters; the default extension has no
  // meaning there, as a file is only ever opened, never named.
  std::array<char, 4096> path{};
  const int chosen = web_open_file(std::string(filter).c_str(), kUploadFolder, path.data(),
                                   static_cast<int>(path.size()));
  if (chosen == 1) return std::string(path.data());
  if (chosen < 0) {
    // The browser could not hand over the file's bytes: said, and taken as
    // no file chosen, so nothing starts.
    MessageBox(std::string(kCannotReadFile) + path.data(), kNamedCaption, MbIcon::Stop, MbButtons::Ok);
  }
  return std::nullopt;
}

void WebWindowSystem::ShowControl(int id, bool show) { web_show(id, show ? 1 : 0); }
void WebWindowSystem::EnableControl(int id, bool enable) { web_enable(id, enable ? 1 : 0); }

void WebWindowSystem::MoveControl(int id, int x, int y, int width, int height) {
  sizes_[id] = {width, height};
  web_move(id, x, y, width, height);
  if (id == IDC_PROGRESS) {
    paintedPercent_ = -1;
    PaintBar();
  }
}

void WebWindowSystem::SetControlText(int id, std::string_view text) {
  web_set_text(id, std::string(text).c_str());
}

bool WebWindowSystem::IsChecked(int id) { return web_is_checked(id) != 0; }
void WebWindowSystem::SetCheck(int id, bool checked) { web_set_check(id, checked ? 1 : 0); }

void WebWindowSystem::SetTimer(std::uint32_t timerId, std::uint32_t periodMs) {
  queue_.Timers().Set(timerId, periodMs);
  web_wake();
}

void WebWindowSystem::KillTimer(std::uint32_t timerId) { queue_.Timers().Kill(timerId); }

void WebWindowSystem::InvalidateControl(int id) {
  // The bar is cheap to paint and the page shows it when the program next
  // gives the browser a turn, so it is painted at once.
  if (id == IDC_PROGRESS) PaintBar();
}

void WebWindowSystem::UpdateWindowNow() { PaintBar(); }

void WebWindowSystem::PaintBar() {
  const auto size = sizes_.find(IDC_PROGRESS);
  if (bar_ == nullptr || size == sizes_.end()) return;
  const auto [w, h] = size->second;
  if (w <= 0 || h <= 0) return;
  if (bar_->Percent() == paintedPercent_ && bar_->Text() == paintedText_ && w == paintedWidth_) return;
  // The shape, frame and interior change only with the size: kept, and the
  // fill drawn over a copy, so that a paint during an update costs little.
  if (!barFrame_ || barFrame_->shape.Width() != w || barFrame_->shape.Height() != h) {
    barFrame_ = DrawBarFrame(w, h, kBarFrameColor);
  }
  BarImage body = *barFrame_;
  DrawBarFill(*bar_, body);
  std::vector<std::uint32_t>& rgba = barPixels_;
  rgba.assign(body.pixels.size(), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A colour's bytes in memory are red, green, blue: the canvas's order,
      // with the alpha byte on top.
      if (body.shape.Contains(x, y)) rgba[static_cast<std::size_t>(y) * w + x] = body.At(x, y) | 0xFF000000u;
    }
  }
  const ColorRef t = bar_->TextColor();
  web_paint_bar(reinterpret_cast<const std::uint8_t*>(rgba.data()), w, h, bar_->Percent(), bar_->Text().c_str(),
                RedOf(t), GreenOf(t), BlueOf(t));
  paintedPercent_ = bar_->Percent();
  paintedText_ = bar_->Text();
  paintedWidth_ = w;
}

void WebWindowSystem::PumpOneMessage() { DispatchOne(); }

void WebWindowSystem::Minimize() { web_minimize(); }

void WebWindowSystem::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  queue_.Clear();
  web_destroy();
}

void WebWindowSystem::StartWindowDrag(int, int) {
  // The window is part of the page and stays where the page puts it.
}

void WebWindowSystem::ShowAbout() { web_show_about(); }

NotifyHandle WebWindowSystem::RegisterDeviceNotification(const NotifyFilter&) {
  registered_ = true;
  return 1;
}

}  // namespace stelvane::web

// Called by the page for the user's input: each only queues an event.
extern "C" {
EMSCRIPTEN_KEEPALIVE void WebPostCommand(int controlId) {
  if (stelvane::web::g_window != nullptr) stelvane::web::g_window->PostCommand(controlId);
}
EMSCRIPTEN_KEEPALIVE void WebPostCancel() {
  if (stelvane::web::g_window != nullptr) stelvane::web::g_window->PostCancel();
}
EMSCRIPTEN_KEEPALIVE void WebPostLButtonDown(int x, int y) {
  if (stelvane::web::g_window != nullptr) stelvane::web::g_window->PostLButtonDown(x, y);
}
EMSCRIPTEN_KEEPALIVE void WebPostAbout() {
  if (stelvane::web::g_window != nullptr) stelvane::web::g_window->PostAbout();
}
}
