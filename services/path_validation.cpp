#include "services/path_validation.h"

#include <string_view>

#include "dos/dos.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

// The characters a directory name may hold, compared after upper-casing.
constexpr std::string_view kAllowed = "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~.";

Text TrimBlanks(const Text& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == Text::npos) return Text();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Upper-casing for the comparison: only a to z change.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One directory name between two backslashes: allowed characters only, at
// most 8 characters, or 8 before a single full stop and 3 after it.
bool IsValidName(const Text& name) {
  for (char c : name)
    if (kAllowed.find(UpperAscii(c)) == std::string_view::npos) return false;
  const auto stop = name.find('.');
  const std::size_t p = stop == Text::npos ? 0 : stop + 1;  // 1-based, 0: none
  const std::size_t n = name.size();
  if (p == 0) return n <= 8;
  if (p > 9) return false;
  if (p + 3 < n) return false;
  return name.find('.', p) == Text::npos;
}

}  // namespace

int16_t IsValidPath(Context& ctx, Text& path, const Text& defaultDrive) {
  path = TrimBlanks(path);

  if (defaultDrive.empty() || defaultDrive.back() != ':' || defaultDrive.size() != 2) {
    const Text message =
        "Der in der IsValidPath-Funktion angegebene Parameter für Vorgabelaufwerk ist "
        "ungültig.  Es wurde , \""_cp +
        defaultDrive +
        "\" übergeben.  Diese Angabe muß ein Buchstabe gefolgt von \":\" sein (z.B. \"C:\")."_cp;
    ctx.trap.Run([&] { ctx.ui.MessageBox(message, ui::ButtonsOk, ctx.manifest.DialogCaption); });
    return kFalse;
  }

  if (!path.empty() && path.front() == '\\') path = defaultDrive + path;

  // From here every failure of the operating system is recorded and turned
  // into a refusal.
  ctx.trap.SetMode(TrapMode::Skip);

  // The listing probe: the operating system refuses a missing or not-ready
  // drive, an overlong path and the names DOS cannot carry.
  ctx.trap.Run([&] { ctx.dos.FindFirst(path); });
  if (ctx.trap.LastFailure() != 0) return kFalse;

  if (path.find_first_of("*? ") != Text::npos) return kFalse;

  // The path must name its drive.
  if (path.size() < 2 || path[1] != ':') return kFalse;

  // A drive-relative path counts from the root of its drive.
  if (path.size() > 2 && path[2] != '\\') path.insert(2, 1, '\\');

  ctx.trap.Run([&] { ctx.dos.SelectDrive(path.substr(0, 1)); });
  if (ctx.trap.LastFailure() != 0) return kFalse;

  if (path.back() != '\\') path += '\\';

  if (path.size() == 3 && path.ends_with(":\\")) return kTrue;

  if (path.find("\\\\") != Text::npos) return kFalse;

  // Every name between two backslashes, from the one after the colon on.
  std::size_t left = 2;
  std::size_t right = path.find('\\', 3);
  while (true) {
    if (!IsValidName(path.substr(left + 1, right - left - 1))) return kFalse;
    left = right;
    right = path.find('\\', left + 1);
    if (right == Text::npos) return kTrue;
  }
}

}  // namespace kolm
