// What the copy engine shows while it copies: implemented by the status
// dialog, so that the engine needs no knowledge of forms.
#pragma once

#include <cstddef>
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

  // Each piece of the copy in order, once when it has been read from the
  // source and once when it has been written to the target. For
  // measurements and tests; the status form has no use for it.
  enum class PieceStep { Read, Written };
  virtual void Piece(PieceStep step, std::size_t bytes) {
    (void)step;
    (void)bytes;
  }
};

}  // namespace kolm
