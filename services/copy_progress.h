// What the copy engine shows while it copies: implemented by the status
// dialog, so that the engine needs no knowledge of forms.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace kolm {

class CopyProgress {
 public:
  virtual ~CopyProgress() = default;
  // The captions of the two name labels, each repainted at once.
  virtual void ShowSource(const Text& caption) = 0;
  virtual void ShowTarget(const Text& caption) = 0;
  // Advances the gauge by the bytes of one copied file.
  virtual void Advance(int32_t bytes) = 0;
};

}  // namespace kolm
