#pragma once
// Identifiers of the main window's controls, as the window template numbers them.
namespace stelvane {

inline constexpr int IDC_SELECT = 1016;
inline constexpr int IDC_MINIMIZE = 1061;
inline constexpr int IDC_CLOSE = 1062;
inline constexpr int IDC_PROGRAM_BOX = 1092;
inline constexpr int IDC_ESC = 1093;
inline constexpr int IDC_REPAIR_MODE = 1103;
inline constexpr int IDC_VERSION_TEXT = 1050;
inline constexpr int IDC_PROGRESS = 1051;
inline constexpr int IDC_BOX_LAMP_OFF = 1059;
inline constexpr int IDC_BOX_LAMP_ON = 1060;
inline constexpr int IDC_ESC_LAMP_OFF = 1012;
inline constexpr int IDC_ESC_LAMP_ON = 1013;
inline constexpr int IDC_USB_LAMP_OFF = 1011;
inline constexpr int IDC_USB_LAMP_ON = 1014;

inline constexpr unsigned kPollTimerId = 1;
inline constexpr unsigned IDM_ABOUTBOX = 16;
// The system menu's "Save log...", handled by the window host itself. System
// menu commands keep their low four bits clear.
inline constexpr unsigned IDM_SAVELOG = 32;

}  // namespace stelvane
