// The toolkit's message box: a modal form built for one text and one set
// of buttons.
#include <algorithm>
#include <climits>

#include "toolkit/text_layout.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

constexpr int kButtonWidth = 12;
constexpr int kButtonHeight = 3;
constexpr int kButtonGap = 2;
constexpr int kMargin = 2;     // blank columns left and right of the text
constexpr int kScreenRim = 1;  // columns kept free on each side of the screen

// The text as a label shows it literally: every `&` doubled, so that none
// marks an access key.
Text Literal(const Text& text) {
  Text out;
  for (char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

int WidestRow(const Text& caption) {
  int widest = 0;
  for (const LabelRow& row : LayoutLabel(caption, INT_MAX / 2, INT_MAX, kAlignLeft))
    widest = std::max(widest, static_cast<int>(row.text.size()));
  return widest;
}

}  // namespace

int Toolkit::MessageBox(const kolm::Text& text, int buttons, const kolm::Text& title) {
  if (buttons != ButtonsOk && buttons != ButtonsOkCancel) throw Failure(kIllegalFunctionCall);
  const int screen_width = terminal_.Width();
  const int screen_height = terminal_.Height();

  // The text: as wide as its widest line, lines too long for the screen
  // broken at blanks; as many rows as that gives (as fit on the screen).
  const Text caption = Literal(text);
  const int max_width = std::max(8, screen_width - 2 * kScreenRim - 2 - 2 * kMargin);
  const int text_width = std::clamp(WidestRow(caption), 1, max_width);
  const int max_rows = std::max(1, screen_height - 9);
  const int text_rows = std::clamp(
      static_cast<int>(LayoutLabel(caption, text_width, max_rows, kAlignLeft).size()), 1, max_rows);

  const int count = buttons == ButtonsOkCancel ? 2 : 1;
  const int buttons_width = count * kButtonWidth + (count - 1) * kButtonGap;
  const int interior_width = std::max(
      {text_width + 2 * kMargin, buttons_width + 2 * kMargin, static_cast<int>(title.size()) + 4});
  const int button_top = text_rows + 2;
  const int button_left = (interior_width - buttons_width) / 2;

  FormDesign design;
  design.Name = "MessageBox";
  design.Caption = title;
  design.Width = interior_width + 2;
  design.Height = text_rows + 7;
  design.Left = std::max(0, (screen_width - design.Width) / 2);
  design.Top = std::max(0, (screen_height - design.Height) / 2);
  design.BorderStyle = kBorderDoubleFixed;
  design.Controls.push_back({.Name = "lblText",
                             .Kind = ControlKind::Label,
                             .Left = kMargin,
                             .Top = 1,
                             .Width = text_width,
                             .Height = text_rows,
                             .Caption = caption,
                             .TabIndex = 0});
  design.Controls.push_back({.Name = "cmdOk",
                             .Kind = ControlKind::CommandButton,
                             .Left = button_left,
                             .Top = button_top,
                             .Width = kButtonWidth,
                             .Height = kButtonHeight,
                             .Caption = "OK",
                             .TabIndex = 1,
                             .Default = true,
                             .Cancel = count == 1});
  if (count == 2) {
    design.Controls.push_back({.Name = "cmdCancel",
                               .Kind = ControlKind::CommandButton,
                               .Left = button_left + kButtonWidth + kButtonGap,
                               .Top = button_top,
                               .Width = kButtonWidth,
                               .Height = kButtonHeight,
                               .Caption = "Abbrechen",
                               .TabIndex = 2,
                               .Cancel = true});
  }

  int answer = AnswerOk;
  ui::Form* box = nullptr;
  ClickHandlers handlers;
  handlers["cmdOk"] = [&] {
    answer = AnswerOk;
    HideForm(*box);
  };
  handlers["cmdCancel"] = [&] {
    answer = AnswerCancel;
    HideForm(*box);
  };
  auto form = std::make_unique<ui::Form>(*this, std::move(design), std::move(handlers));
  box = form.get();
  struct Unload {
    Toolkit& toolkit;
    ui::Form& form;
    ~Unload() { toolkit.UnloadForm(form); }
  } unload{*this, *form};
  ShowModal(*form);
  return answer;
}

}  // namespace kolm::ui
