// The names of the four forms and of their controls, one namespace per
// form. The designs (forms.cpp) are made from them, and the drivers, the
// click handlers and the unattended answers name a form or a control only
// through them: a misspelt name does not compile, where a misspelt string
// would fail with 730 only when its statement runs.
//
// The toolkit matches names with case ignored, but each name keeps the
// spelling of its design, which Name() reports: the continue buttons are
// "cmdContinue", "CmdContinue" and "CmdConTinue" in the three forms.
#pragma once

namespace kolm {

namespace message_form {
inline constexpr const char* kName = "frmMessage";
inline constexpr const char* kCmdContinue = "cmdContinue";
inline constexpr const char* kCmdExit = "CmdExit";
// Shows the message; its Tag carries the result word back to the driver.
inline constexpr const char* kLblMessage = "lblMessage";
}  // namespace message_form

namespace option_form {
inline constexpr const char* kName = "frmOption";
inline constexpr const char* kCmdExit = "CmdExit";
inline constexpr const char* kCmdHelp = "CmdHelp";
// Shows the prompt; its Tag carries the result word back to the driver.
inline constexpr const char* kLblMessage = "lblMessage";
// The control array of check boxes, one element per component.
inline constexpr const char* kChkOption = "ChkOption";
inline constexpr const char* kCmdContinue = "CmdContinue";
}  // namespace option_form

namespace path_form {
inline constexpr const char* kName = "frmPath";
inline constexpr const char* kTxtPath = "TxtPath";
// Shows the message; its Tag carries the result word back to the driver.
inline constexpr const char* kLblMessage = "LblMessage";
// Invisible carriers: the default drive in, the validated path out.
inline constexpr const char* kLblinDrive = "LblinDrive";
inline constexpr const char* kLbloutPath = "LbloutPath";
inline constexpr const char* kCmdExit = "CmdExit";
inline constexpr const char* kLblPrompt = "LblPrompt";
inline constexpr const char* kCmdContinue = "CmdConTinue";
}  // namespace path_form

namespace status_form {
inline constexpr const char* kName = "frmStatus";
inline constexpr const char* kLblCopyFrom = "LblCopyFrom";
inline constexpr const char* kLblCopyTo = "LblCopyTo";
// The gauge, and the percentage that lies on it.
inline constexpr const char* kPicStatus = "picStatus";
inline constexpr const char* kLblPercent = "LblPercent";
// Invisible; its Tag carries the total byte count.
inline constexpr const char* kLblTotal = "LblTotal";
inline constexpr const char* kBezeichnung1 = "Bezeichnung1";
}  // namespace status_form

}  // namespace kolm
