// The properties a form and a control have alike: caption, tag, position
// and size, border style, colours, mouse pointer and whether a picture's
// drawn output is kept.
//
// Every setter checks its value first (380 for one out of range) and then
// lets its owner act through the hooks: a form loads itself before the
// value is stored, a control fits its picture image to a new interior.
#pragma once

#include <algorithm>

#include "core/text.h"
#include "toolkit/design.h"

namespace kolm::ui {

// Fails with 380 (an invalid property value) unless `valid`.
void RequireValid(bool valid);
// The mouse pointer shapes a property may name: 0 to 15.
bool IsPointerShape(int shape);

class Properties {
 public:
  const kolm::Text& Caption() const { return caption_; }
  void SetCaption(kolm::Text caption);
  const kolm::Text& Tag() const { return tag_; }
  void SetTag(kolm::Text tag);

  // Position within the container's interior and outer size (border
  // included). A negative size fails (380).
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  // The interior: the size less the border, if there is one.
  int ScaleWidth() const;
  int ScaleHeight() const;

  int BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(int style);
  int BackColor() const { return backColor_; }
  void SetBackColor(int color);
  int ForeColor() const { return foreColor_; }
  void SetForeColor(int color);
  int MousePointer() const { return mousePointer_; }
  void SetMousePointer(int shape);
  bool PersistentImage() const { return persistentImage_; }
  void SetPersistentImage(bool keep);

 protected:
  Properties() = default;
  Properties(const Properties&) = default;
  Properties& operator=(const Properties&) = default;
  ~Properties() = default;

  // Takes the values of a FormDesign or a ControlDesign: a negative size
  // counts as 0, a colour keeps its low four bits.
  template <typename Design>
  void AssignDesign(const Design& design) {
    caption_ = design.Caption;
    tag_ = design.Tag;
    left_ = design.Left;
    top_ = design.Top;
    width_ = std::max(design.Width, 0);
    height_ = std::max(design.Height, 0);
    borderStyle_ = design.BorderStyle;
    backColor_ = design.BackColor & 15;
    foreColor_ = design.ForeColor & 15;
    mousePointer_ = design.MousePointer;
    persistentImage_ = design.PersistentImage;
  }

  // Runs after a setter's check, before the value is stored.
  virtual void WillChange() {}
  // What is shown has changed.
  virtual void Changed() = 0;
  // The size or the border has changed, so the interior may have.
  virtual void InteriorChanged() { Changed(); }
  virtual void MousePointerChanged() = 0;
  // Whether the border takes a cell on each side.
  virtual bool Framed() const { return borderStyle_ != kBorderNone; }

 private:
  kolm::Text caption_;
  kolm::Text tag_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int borderStyle_ = kBorderNone, backColor_ = 7, foreColor_ = 0;
  int mousePointer_ = kPointerDefault;
  bool persistentImage_ = false;
};

}  // namespace kolm::ui
