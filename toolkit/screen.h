// The Screen object: the terminal's size and the screen-wide mouse pointer.
#pragma once

namespace kolm::ui {

class Toolkit;

class Screen {
 public:
  explicit Screen(Toolkit& toolkit) : toolkit_(toolkit) {}

  // The terminal's size in text columns and rows.
  int Width() const;
  int Height() const;

  // A non-zero pointer overrides the pointers of every form and control.
  int MousePointer() const { return mousePointer_; }
  void SetMousePointer(int shape);

 private:
  Toolkit& toolkit_;
  int mousePointer_ = 0;
};

}  // namespace kolm::ui
