#pragma once
// The main window as every host builds it: its title and captions, and its
// fourteen controls in the template's order (which is also the tab and
// stacking order), with their kinds, pictures and the names keyboard and
// screen-reader users hear. Where each control goes is the controller's
// start-up layout; a host creates them all empty and lets it place them.
#include <array>
#include <string_view>

#include "port/Controls.h"
#include "ui/Skin.h"

namespace stelvane {

// The texts are the window's own, kept exactly as users have always seen them.
inline constexpr std::string_view kWindowTitle = "Tarvo Stelvane Link V2.1";
// The caption of the message boxes that name one.
inline constexpr std::string_view kNamedCaption = "Tarvo";
inline constexpr std::string_view kAboutMenuItem = "关于 Tarvo(&A)...";
// Beside About: saves the session's log for a report.
inline constexpr std::string_view kSaveLogMenuItem = "Save log...";
inline constexpr std::string_view kSaveLogTitle = "Save log";
inline constexpr std::string_view kSaveLogFilter = "Log Files (*.log)|*.log|All Files (*.*)|*.*|";
inline constexpr std::string_view kSaveLogDefaultName = "stelvane-link.log";
inline constexpr std::string_view kAboutTitle = "关于 Tarvo";
inline constexpr std::string_view kAboutLine = "Tarvo，2.1 版";
inline constexpr std::string_view kAboutOk = "确定";

enum class ControlKind {
  Lamp,         // a static picture
  ImageButton,  // a push button drawn 1:1 from its normal or pressed picture
  Radio,        // an automatic radio button without text
  CheckBox,     // an automatic check box without text
  Bar,          // the progress bar, drawn from the bar's model
  Text,         // a centred static text
};

struct ControlEntry {
  int id;
  ControlKind kind;
  int picture;         // lamps and image buttons; 0 for none
  int pressedPicture;  // image buttons only
  bool groupStart;     // starts a group of the template
  bool tabStop;
  std::string_view accessibleName;
};

inline constexpr std::array<ControlEntry, 14> kMainControls = {{
    {IDC_USB_LAMP_OFF, ControlKind::Lamp, IDB_USB_LAMP_OFF, 0, false, false, "USB Connection: off"},
    {IDC_ESC_LAMP_OFF, ControlKind::Lamp, IDB_ESC_LAMP_OFF, 0, false, false, "ESC Connection: off"},
    {IDC_ESC_LAMP_ON, ControlKind::Lamp, IDB_ESC_LAMP_ON, 0, false, false, "ESC Connection: on"},
    {IDC_USB_LAMP_ON, ControlKind::Lamp, IDB_USB_LAMP_ON, 0, false, false, "USB Connection: on"},
    {IDC_SELECT, ControlKind::ImageButton, IDB_SELECT, IDB_SELECT_DOWN, false, true, "SELECT"},
    {IDC_MINIMIZE, ControlKind::ImageButton, IDB_MINIMIZE, IDB_MINIMIZE_DOWN, false, true, "minimize"},
    {IDC_CLOSE, ControlKind::ImageButton, IDB_CLOSE, IDB_CLOSE_DOWN, false, true, "close"},
    {IDC_BOX_LAMP_OFF, ControlKind::Lamp, IDB_BOX_LAMP_OFF, 0, false, false, "Program Box Connection: off"},
    {IDC_BOX_LAMP_ON, ControlKind::Lamp, IDB_BOX_LAMP_ON, 0, false, false, "Program Box Connection: on"},
    {IDC_PROGRAM_BOX, ControlKind::Radio, 0, 0, true, false, "PROGRAM BOX"},
    {IDC_ESC, ControlKind::Radio, 0, 0, false, false, "ESC"},
    {IDC_PROGRESS, ControlKind::Bar, 0, 0, true, false, "Progress"},
    {IDC_REPAIR_MODE, ControlKind::CheckBox, 0, 0, false, true, "REPAIR MODE"},
    {IDC_VERSION_TEXT, ControlKind::Text, 0, 0, true, false, "FIRMWARE VERSION"},
}};

// The two pictures of a lamp pair lie on each other; the green one starts
// hidden, since the grey one is right until the controller says otherwise.
constexpr bool StartsHidden(int id) {
  return id == IDC_USB_LAMP_ON || id == IDC_ESC_LAMP_ON || id == IDC_BOX_LAMP_ON;
}

// The controls whose background is the window's picture under them.
constexpr bool OverBackground(int id) {
  return id == IDC_REPAIR_MODE || id == IDC_PROGRAM_BOX || id == IDC_ESC;
}

}  // namespace stelvane
