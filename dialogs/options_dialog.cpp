#include "core/failure.h"
#include "core/numeric.h"
#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "dialogs/forms.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

// An element of a 1-based array that the caller dimensioned too small: a
// failure of the statement, which the trap then handles.
constexpr int kSubscriptOutOfRange = 9;

template <typename T>
T& Element(std::vector<T>& array, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= array.size())
    throw Failure(kSubscriptOutOfRange);
  return array[static_cast<std::size_t>(index)];
}

template <typename T>
const T& Element(const std::vector<T>& array, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= array.size())
    throw Failure(kSubscriptOutOfRange);
  return array[static_cast<std::size_t>(index)];
}

// The form grows no wider than this many columns plus its margins.
constexpr int kWidestCap = 70;

}  // namespace

// One ticked check box per component below the prompt, the form grown to
// hold them, the button row below the last box. ComponentChosen receives
// the boxes' states whichever button ended the dialog.
void RunOptionsDialog(Context& ctx, const Text& caption, int16_t count,
                      const std::vector<Text>& texts, const Text& prompt, Text& result) {
  Trap& trap = ctx.trap;
  auto form = [&]() -> ui::Form& { return ctx.ui.Form(option_form::kName); };
  auto box = [&](int i) -> ui::Control& { return form().Control(option_form::kChkOption, i); };
  auto proceed = [&]() -> ui::Control& { return form().Control(option_form::kCmdContinue); };
  auto leave = [&]() -> ui::Control& { return form().Control(option_form::kCmdExit); };
  auto help = [&]() -> ui::Control& { return form().Control(option_form::kCmdHelp); };

  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerBusy); });
  trap.Run([&] { ctx.ui.LoadForm(option_form::kName); });
  trap.Run([&] { form().SetCaption(caption); });
  trap.Run([&] { form().SetTag(prompt); });

  int widest = 0;
  for (int i = 1; i <= count; ++i) {
    // Every box after the first is a copy of the ticked template.
    if (i != 1) trap.Run([&] { form().LoadElement(option_form::kChkOption, i); });
    trap.Run([&] { box(i).SetVisible(true); });
    trap.Run([&] { box(i).SetCaption(Element(texts, i)); });
    trap.Run([&] { box(i).SetWidth(form().TextWidth(box(i).Caption()) + 4); });
    trap.Run([&] {
      if (box(i).Width() > widest) widest = box(i).Width();
    });
    if (i != 1) {
      trap.Run([&] { box(i).SetTop(box(i - 1).Top() + box(i - 1).Height()); });
      trap.Run([&] { form().SetHeight(form().Height() + box(i).Height()); });
    }
  }
  if (widest > kWidestCap) widest = kWidestCap;

  bool widen = false;
  trap.Run([&] { widen = form().Width() < widest; });
  if (widen) {
    trap.Run([&] { form().SetWidth(widest + 8); });
    // Centres three buttons as wide as the first, from the outer width.
    trap.Run([&] {
      const int diff = form().Width() - 3 * proceed().Width() - 4;
      proceed().SetLeft(ToInt16(diff / Single(2.0)));
    });
    trap.Run([&] { leave().SetLeft(proceed().Left() + proceed().Width() + 2); });
    trap.Run([&] { help().SetLeft(leave().Left() + leave().Width() + 2); });
  }
  trap.Run([&] { proceed().SetTop(form().Height() - proceed().Height() - 2); });
  trap.Run([&] { leave().SetTop(proceed().Top()); });
  trap.Run([&] { help().SetTop(proceed().Top()); });

  trap.Run([&] { ctx.ui.Screen().SetMousePointer(ui::kPointerDefault); });
  trap.Run([&] { box(1).SetTabIndex(0); });
  trap.Run([&] { PlaceFormCentred(ctx, form()); });
  trap.Run([&] { ctx.ui.ShowModal(form()); });

  for (int j = 1; j <= count; ++j)
    trap.Run([&] { Element(ctx.ComponentChosen, j) = box(j).Value() != 0 ? kTrue : kFalse; });
  trap.Run([&] { result = form().Control(option_form::kLblMessage).Tag(); });
  trap.Run([&] { ctx.ui.UnloadForm(option_form::kName); });
}

}  // namespace kolm
