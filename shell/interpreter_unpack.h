// Unpacking a self-extracting DOS program into the current DOS directory:
// the helper decodes it in a process of its own (shell/unpack_helper.h),
// the installer writes what it hands over through the DOS layer
// (shell/unpack_reading.h).
#pragma once

#include <filesystem>

#include "core/text.h"
#include "shell/interpreter_context.h"
#include "shell/interpreter_files.h"
#include "shell/unpack_helper.h"

namespace kolm {

struct UnpackSettings {
  std::filesystem::path helper;  // empty: the one FindUnpackHelper finds
  HelperWatch watch = nullptr;
};

// Unpacks the DOS program `file`, opened by `path`, whose DOS name is
// `name`. Whatever goes wrong is told on the console; throws only
// Failure(7) when memory runs out.
void UnpackDosProgram(CommandContext& context, DriveFile& file, const Text& path, const Text& name,
                      const UnpackSettings& settings);

}  // namespace kolm
