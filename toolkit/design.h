// Form designs as data: the settings a form and each of its controls have
// when the form is loaded, and the click handlers its code module binds.
//
// A design is written with designated initializers, fields in the order
// declared here, e.g.
//   {.Name = "cmdContinue", .Kind = ControlKind::CommandButton, .Left = 14, .Top = 16,
//    .Width = 12, .Height = 3, .Caption = "&Weiter"_cp, .TabIndex = 1}
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "toolkit/names.h"

namespace kolm::ui {

enum class ControlKind { Label, CommandButton, CheckBox, TextBox, PictureBox };

// Border styles of forms and controls.
enum BorderStyle { kBorderNone = 0, kBorderSingle = 1, kBorderDouble = 2, kBorderDoubleFixed = 3 };

// Mouse pointer shapes used by the installer.
enum MousePointerShape {
  kPointerDefault = 0,
  kPointerUpDown = 7,
  kPointerUpArrow = 10,
  kPointerBusy = 11
};

struct ControlDesign {
  std::string Name;
  int Index = -1;  // element number of a control array; -1 for a single control
  ControlKind Kind = ControlKind::Label;
  std::string Container;  // name of the picture box it lies in; empty: the form
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  kolm::Text Caption;
  kolm::Text Text;  // a text box's contents
  int TabIndex = 0;
  bool Visible = true;
  bool Enabled = true;
  bool TabStop = true;  // labels never take the focus, whatever this says
  bool Default = false;
  bool Cancel = false;
  int Value = 0;      // check box: 0 clear, 1 ticked
  int Alignment = 0;  // label: 0 left, 1 right, 2 centred
  int ForeColor = 0;
  int BackColor = 7;
  int BorderStyle = kBorderNone;
  int MousePointer = kPointerDefault;
  bool PersistentImage = false;  // picture box: drawn output kept
  kolm::Text Tag;
};

struct FormDesign {
  std::string Name;
  kolm::Text Caption;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int BorderStyle = kBorderDoubleFixed;
  int MousePointer = kPointerDefault;
  int ForeColor = 0;
  int BackColor = 7;
  bool PersistentImage = false;
  kolm::Text Tag;
  std::vector<ControlDesign> Controls;  // in the form's own order (later ones on top)
};

// What a click on a control does (bound by the form's code module).
using ClickHandler = std::function<void()>;

struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return NameKey(a) < NameKey(b);
  }
};
// Click handlers by control name (case ignored); the elements of a control
// array share the handler of their name.
using ClickHandlers = std::map<std::string, ClickHandler, NameLess>;

}  // namespace kolm::ui
