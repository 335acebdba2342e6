// The rules of DOS file names (8.3, CP437): which names DOS can express,
// which names a listing refuses, how names are cut to 8.3, and how the
// wildcards * and ? match.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace kolm::dos {

// A complete DOS name: 1 to 8 characters, optionally a full stop and 1 to 3
// more; no blank, no control character and none of "*+,./:;<=>?[\]|
// (a full stop only as the separator).
bool IsDosName(std::string_view name);

// Whether a listing refuses the name (one component of a search pattern):
// a control character, '"' or one of +,:;<=>[]|; a leading blank; a leading
// full stop other than . and ..; more than 8 characters before a full stop;
// a second full stop. Wildcards, long names without a full stop and long
// extensions are accepted.
bool IsRefusedInListing(std::string_view name);

// Whether the name is one of the DOS devices CON, PRN, AUX, NUL, COM1 to
// COM4, LPT1 to LPT3 or CLOCK$, with or without an extension, in any case.
// DOS opens the device for such a name, so no host entry of that name is
// ever created, opened or shown.
bool IsDeviceName(std::string_view name);

// The name as DOS stores it: the part before the full stop cut to 8
// characters, the extension to 3, a full stop without extension dropped.
// The case is kept. "." and ".." stay as they are.
Text CutTo83(std::string_view name);

// The CP437 name of a host entry that DOS can see, or nothing for names
// that are not UTF-8 of CP437 characters, not complete DOS names (among
// them every name starting with a full stop) or device names.
std::optional<Text> VisibleNameOf(const std::string& hostName);

// Whether a DOS name matches a pattern with the wildcards * and ?: name and
// extension are compared separately, blank-padded to 8 and 3 characters,
// without regard to case; ? matches any character or the padding, * fills
// the rest of its part with ?. So *.* matches every name and * only names
// without an extension.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace kolm::dos
