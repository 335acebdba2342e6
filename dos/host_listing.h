// The names in a host directory, as DOS can see them.
#pragma once

#include <functional>
#include <string_view>
#include <system_error>

#include "core/text.h"

namespace kolm::dos {

// Called with the host name of an entry (UTF-8) and the same in CP437.
using VisitName = std::function<void(std::string_view hostName, const Text& name)>;

// Calls `visit` for each entry of the host directory `dir` (a descriptor;
// O_PATH will do) that DOS can see by its name (VisibleNameOf), in the
// directory's order. Sets `error` when the directory cannot be read; the
// entries visited until then stand.
void ForEachVisibleName(int dir, const VisitName& visit, std::error_code& error);

}  // namespace kolm::dos
