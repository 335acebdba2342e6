/*
 * Feeds KeyDecoder the bytes a terminal sends for keys, text and mouse clicks and compares the
 * resulting events. Most cases are rows of a table: Decode passes the chunks of a row to Feed in
 * order, calls Expire where the row says the terminal stays silent, and gathers the events of
 * both. A chunk stands for one read, so rows with several chunks check that the decoder keeps an
 * unfinished sequence or character between calls. The single tests at the end look at
 * WaitingForMore, at Esc followed by a late key, and at input that is not UTF-8.
 */
#include "toolkit/term/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kolm::ui {

// GoogleTest finds this by the namespace of its argument, and that lookup does not see into an
// unnamed namespace, so it has to stay outside the one below. Without it a failed comparison would
// not show the events in readable form.
void PrintTo(const InputEvent& e, std::ostream* os) {
  switch (e.kind) {
    case InputEvent::Kind::Click:
      *os << "Click(" << e.x << "," << e.y << ")";
      return;
    case InputEvent::Kind::Resize:
      *os << "Resize";
      return;
    case InputEvent::Kind::Closed:
      *os << "Closed";
      return;
    case InputEvent::Kind::Key:
      break;
  }
  *os << "Key(" << static_cast<int>(e.key);
  // The stream keeps its number base, so it is set back to decimal for whatever is printed next.
  if (e.key == Key::Char) *os << ", U+" << std::hex << static_cast<uint32_t>(e.unicode) << std::dec;
  if (e.alt) *os << ", alt";
  *os << ")";
}

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits; the events are all those expected, from the chunks and from the silence
// together, in order. The chunks are made from C literals, so a zero byte would cut them short.
struct DecodeCase {
  const char* name;
  std::vector<std::string> chunks;  // fed one after the other
  bool expire;                      // then the terminal stays silent
  std::vector<InputEvent> events;
};

// Keeps test listings and failures to the row's name in place of a dump of the struct.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
  return os << c.name;
}

// For keys with a Key value of their own. Enter, Tab and Backspace are among them, while the space
// is a typed character, T(' ').
InputEvent P(Key k, bool alt = false) {
  return InputEvent::Press(k, alt);
}
InputEvent T(char32_t c, bool alt = false) {
  return InputEvent::Typed(c, alt);
}
// Cells count from 0 but the mouse reports from 1, so the report 11;6 is expected as C(10, 5).
InputEvent C(int x, int y) {
  return InputEvent::ClickAt(x, y);
}

// The decoder belongs to the caller, which can then ask it what is still pending. Expire is called
// only where the row wants it; in the other rows the events must come from the bytes alone.
std::vector<InputEvent> Decode(KeyDecoder& decoder, const DecodeCase& c) {
  std::vector<InputEvent> events;
  for (const std::string& chunk : c.chunks) {
    for (const InputEvent& e : decoder.Feed(chunk)) events.push_back(e);
  }
  if (c.expire) {
    for (const InputEvent& e : decoder.Expire()) events.push_back(e);
  }
  return events;
}

class KeyDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTable, Decodes) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, GetParam()), GetParam().events);
  // A sequence still open here would swallow the next key typed, so each row has to end with none,
  // also those whose input is ignored.
  EXPECT_FALSE(decoder.WaitingForMore()) << "bytes left over";
}

// 203 bytes, cut after 90 in the table: the digits in the second chunk must be dropped with the
// first and not come out as typed text.
const std::string kLongCsi = "\x1b[" + std::string(200, '1') + "~";

// Esc [ and Esc O may begin a sequence, so only silence makes them Alt with a character; other
// keys after Esc are decided at once. X10 mouse bytes carry 32 plus the value, counted from 1: '+'
// is 43 and 43 - 33 = 10, '&' is 38 and gives 5, and E9 (233) gives column 200. Literals are split
// where a hex escape would take in the next letter: "\x1b" "b" is Esc and b, while "\x1bb" is one
// escape too large for a char.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoderTable,
    ::testing::Values(
        // Esc and Alt
        DecodeCase{"EscAloneAfterSilence", {"\x1b"}, true, {P(Key::Escape)}},
        DecodeCase{"EscTwice", {"\x1b\x1b"}, true, {P(Key::Escape), P(Key::Escape)}},
        DecodeCase{"AltLetter",
                   {"\x1b"
                    "b"},
                   false,
                   {T('b', true)}},
        DecodeCase{"AltLetterSplitAcrossReads", {"\x1b", "B"}, false, {T('B', true)}},
        DecodeCase{"AltEnter", {"\x1b\r"}, false, {P(Key::Enter, true)}},
        DecodeCase{"AltUmlaut", {"\x1b\xc3\xa4"}, false, {T(U'ä', true)}},
        DecodeCase{"AltBracketAfterSilence", {"\x1b["}, true, {T('[', true)}},
        DecodeCase{"AltCapitalOAfterSilence", {"\x1bO"}, true, {T('O', true)}},
        // Editing and movement keys
        DecodeCase{"ShiftTab", {"\x1b[Z"}, false, {P(Key::BackTab)}},
        DecodeCase{"ArrowsCsi",
                   {"\x1b[A\x1b[B\x1b[C\x1b[D"},
                   false,
                   {P(Key::Up), P(Key::Down), P(Key::Right), P(Key::Left)}},
        DecodeCase{"ArrowsSs3",
                   {"\x1bOA\x1bOB\x1bOC\x1bOD"},
                   false,
                   {P(Key::Up), P(Key::Down), P(Key::Right), P(Key::Left)}},
        DecodeCase{"ArrowWithAltAndWithCtrl",
                   {"\x1b[1;3A\x1b[1;5C"},
                   false,
                   {P(Key::Up, true), P(Key::Right)}},
        DecodeCase{"HomeEndCsi", {"\x1b[H\x1b[F"}, false, {P(Key::Home), P(Key::End)}},
        DecodeCase{"HomeEndSs3", {"\x1bOH\x1bOF"}, false, {P(Key::Home), P(Key::End)}},
        DecodeCase{"HomeEndTilde14", {"\x1b[1~\x1b[4~"}, false, {P(Key::Home), P(Key::End)}},
        DecodeCase{"HomeEndTilde78", {"\x1b[7~\x1b[8~"}, false, {P(Key::Home), P(Key::End)}},
        DecodeCase{"InsertDeletePages",
                   {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
                   false,
                   {P(Key::Insert), P(Key::Delete), P(Key::PageUp), P(Key::PageDown)}},
        DecodeCase{
            "BackspaceBothCodes", {"\x7f\x08"}, false, {P(Key::Backspace), P(Key::Backspace)}},
        DecodeCase{"EnterCrAndLf", {"\r", "\n"}, false, {P(Key::Enter), P(Key::Enter)}},
        DecodeCase{"TabAndSpace", {"\t "}, false, {P(Key::Tab), T(' ')}},
        DecodeCase{"OtherControlKeysIgnored", {"\x01\x02k"}, false, {T('k')}},
        DecodeCase{"KeypadInApplicationMode",
                   {"\x1bOM\x1bOp\x1bOy\x1bOk"},
                   false,
                   {P(Key::Enter), T('0'), T('9'), T('+')}},
        // Text
        DecodeCase{"Printable", {"aZ9~"}, false, {T('a'), T('Z'), T('9'), T('~')}},
        DecodeCase{"Umlaut", {"\xc3\xa4\xc3\x9f"}, false, {T(U'ä'), T(U'ß')}},
        DecodeCase{"UmlautSplitAcrossReads", {"\xc3", "\xa4"}, false, {T(U'ä')}},
        DecodeCase{"ThreeByteSplitAcrossReads", {"x\xe2\x82", "\xac"}, false, {T('x'), T(U'€')}},
        DecodeCase{"FourBytes", {"\xf0\x9f\x98\x80"}, false, {T(U'\U0001F600')}},
        DecodeCase{"InvalidBytesDropped",
                   {"\xff"
                    "a\x80\xc3("},
                   false,
                   {T('a'), T('(')}},
        DecodeCase{
            "OverlongAndSurrogateDropped", {"\xc0\xafx\xed\xa0\x80y"}, false, {T('x'), T('y')}},
        // Mouse
        DecodeCase{"SgrLeftPress", {"\x1b[<0;11;6M"}, false, {C(10, 5)}},
        DecodeCase{"SgrPressWithCtrl", {"\x1b[<16;3;4M"}, false, {C(2, 3)}},
        DecodeCase{"SgrPressSplitAcrossReads", {"\x1b[<0;1", "00;30M"}, false, {C(99, 29)}},
        DecodeCase{"SgrReleaseIgnored", {"\x1b[<0;11;6m"}, false, {}},
        DecodeCase{"SgrOtherButtonsMotionWheelIgnored",
                   {"\x1b[<1;5;5M\x1b[<2;5;5M\x1b[<32;6;5M\x1b[<64;5;5M\x1b[<65;5;5M"},
                   false,
                   {}},
        DecodeCase{"X10LeftPress", {"\x1b[M +&"}, false, {C(10, 5)}},
        DecodeCase{"X10PressSplitAcrossReads", {"\x1b[M", " +", "&"}, false, {C(10, 5)}},
        DecodeCase{"X10FarCorner", {"\x1b[M \xe9\x53"}, false, {C(200, 50)}},
        DecodeCase{"X10ReleaseAndWheelIgnored", {"\x1b[M#+&\x1b[M`+&"}, false, {}},
        DecodeCase{"DecimalPress", {"\x1b[32;11;6M"}, false, {C(10, 5)}},
        // Unknown sequences leave nothing behind
        DecodeCase{"UnknownCsiSwallowed", {"\x1b[15~\x1b[?1;2c\x1b[200~x"}, false, {T('x')}},
        DecodeCase{"FocusReportsSwallowed", {"\x1b[I\x1b[Oz"}, false, {T('z')}},
        DecodeCase{"FunctionKeySs3Swallowed", {"\x1bOPy"}, false, {T('y')}},
        DecodeCase{"UnknownSplitSwallowed", {"\x1b[1", "5;2", "~q"}, false, {T('q')}},
        DecodeCase{"UnfinishedSequenceDroppedAfterSilence", {"\x1b[1;"}, true, {}},
        DecodeCase{"BrokenSequenceThenEsc", {"\x1b[1\x1b"}, true, {P(Key::Escape)}},
        DecodeCase{"OverlongSequenceDroppedWhole",
                   {kLongCsi.substr(0, 90), kLongCsi.substr(90), "w"},
                   false,
                   {T('w')}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// After a lone Esc byte only time can tell the key from the start of a sequence. A half UTF-8
// character such as C3 holds no such choice: it gives no event until its second byte comes, so it
// does not count as waiting.
TEST(KeyDecoder, WaitsOnlyAfterAnEscByte) {
  struct Case {
    const char* bytes;
    bool waiting;
  };
  for (const Case& c :
       {Case{"\x1b", true}, Case{"\x1b[", true}, Case{"\x1b[1;", true}, Case{"\x1b[M ", true},
        Case{"\xc3", false}, Case{"a", false}, Case{"\x1b[A", false}}) {
    // A new decoder for each case, as the pending bytes of one would change the meaning of the
    // next.
    KeyDecoder decoder;
    decoder.Feed(c.bytes);
    EXPECT_EQ(decoder.WaitingForMore(), c.waiting) << ::testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, EscFollowedByKeyIsNotEsc) {
  // The Esc key followed by a key pressed after the wait is two events; the
  // same bytes arriving together are Alt with the key.
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_EQ(decoder.Expire(), std::vector<InputEvent>{P(Key::Escape)});
  // Expire has used up the Esc; were it still pending, this would be Alt+b.
  EXPECT_EQ(decoder.Feed("b"), std::vector<InputEvent>{T('b')});
}

// With false each byte is a character of its own: E4 is ä at once, where UTF-8 would take it as
// the first of three bytes. 85 lies among the C1 controls and gives no event, and the Esc prefix
// still means Alt.
TEST(KeyDecoder, Latin1WithoutUtf8) {
  KeyDecoder decoder(false);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(decoder.Feed("\xe4\x85z"), (std::vector<InputEvent>{T(U'ä'), T('z')}));
  EXPECT_EQ(decoder.Feed("\x1b\xf6"), std::vector<InputEvent>{T(U'ö', true)});
}

}  // namespace
}  // namespace kolm::ui
