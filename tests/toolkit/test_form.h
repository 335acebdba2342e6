// A small form with every kind of control, for the toolkit's screen tests.
#pragma once

#include <string>
#include <vector>

#include "toolkit/design.h"
#include "toolkit/toolkit.h"

namespace kolm::ui::fixtures {

// frmTest, 50 x 16 at (5, 3), interior 48 x 14:
//   lblTitle  label "&Name:" (access key N sends the focus to TxtName)
//   TxtName   text box, bordered, 20 wide                 TabIndex 1
//   ChkOption check box array, element 1 "&Alpha"        TabIndex 2
//   cmdOk     button "&Ok", Default                       TabIndex 3
//   cmdCancel button "&Zurück", Cancel                    TabIndex 4
//   cmdInfo   button "&Info" (shows a message box)        TabIndex 5
//   picGauge  picture box, double border, 12 x 3, kept    TabIndex 6 (no tab stop)
//   lblInside label inside picGauge                       TabIndex 7
inline FormDesign TestFormDesign() {
  return FormDesign{.Name = "frmTest",
                    .Caption = "Test",
                    .Left = 5,
                    .Top = 3,
                    .Width = 50,
                    .Height = 16,
                    .BorderStyle = kBorderDoubleFixed,
                    .Controls = {
                        {.Name = "lblTitle",
                         .Kind = ControlKind::Label,
                         .Left = 1,
                         .Top = 1,
                         .Width = 8,
                         .Height = 1,
                         .Caption = "&Name:",
                         .TabIndex = 0},
                        {.Name = "TxtName",
                         .Kind = ControlKind::TextBox,
                         .Left = 10,
                         .Top = 0,
                         .Width = 22,
                         .Height = 3,
                         .TabIndex = 1,
                         .BorderStyle = kBorderSingle},
                        {.Name = "ChkOption",
                         .Index = 1,
                         .Kind = ControlKind::CheckBox,
                         .Left = 1,
                         .Top = 4,
                         .Width = 20,
                         .Height = 1,
                         .Caption = "&Alpha",
                         .TabIndex = 2,
                         .Value = 1},
                        {.Name = "cmdOk",
                         .Kind = ControlKind::CommandButton,
                         .Left = 1,
                         .Top = 10,
                         .Width = 12,
                         .Height = 3,
                         .Caption = "&Ok",
                         .TabIndex = 3,
                         .Default = true},
                        {.Name = "cmdCancel",
                         .Kind = ControlKind::CommandButton,
                         .Left = 15,
                         .Top = 10,
                         .Width = 12,
                         .Height = 3,
                         .Caption = "&Zurück"_cp,
                         .TabIndex = 4,
                         .Cancel = true},
                        {.Name = "cmdInfo",
                         .Kind = ControlKind::CommandButton,
                         .Left = 29,
                         .Top = 10,
                         .Width = 12,
                         .Height = 3,
                         .Caption = "&Info",
                         .TabIndex = 5},
                        {.Name = "picGauge",
                         .Kind = ControlKind::PictureBox,
                         .Left = 24,
                         .Top = 4,
                         .Width = 12,
                         .Height = 3,
                         .TabIndex = 6,
                         .TabStop = false,
                         .ForeColor = 1,
                         .BorderStyle = kBorderDouble,
                         .PersistentImage = true},
                        {.Name = "lblInside",
                         .Kind = ControlKind::Label,
                         .Container = "picGauge",
                         .Left = 4,
                         .Top = 0,
                         .Width = 3,
                         .Height = 1,
                         .Caption = "0%",
                         .TabIndex = 7,
                         .ForeColor = 15},
                    }};
}

}  // namespace kolm::ui::fixtures
