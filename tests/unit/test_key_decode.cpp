/*
 * Checks the decoder that turns terminal bytes into key codes. DecodeKeys appends finished keys to
 * a list and keeps an unfinished sequence in the KeyDecoder, so the bytes may arrive in pieces;
 * KeysTimedOut settles what is still unfinished once no more bytes come. A table gives the
 * expected keys for single inputs, and further tests cover the pending state, every way to cut a
 * stream in up to three pieces, and pseudo-random bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/shared/key_decode.h"
#include "devices/shared/key_names.h"

namespace {

// Added to a scan code, it gives the value of a key without a character: X + 72 is the up arrow.
constexpr int X = KeyExtended;

struct DecodeCase {
  const char* what;
  std::vector<std::string> chunks;  // fed one DecodeKeys call each
  // Stands for the delay after the last chunk. It decides cases such as a lone ESC, which gives
  // nothing without it and 27 with it.
  bool timeout;                     // then KeysTimedOut
  std::vector<int> keys;
};

// Each case gets a new decoder, so nothing pending leaks from one case to the next, while the
// chunks of one case share it.
std::vector<int> Decode(const DecodeCase& c) {
  KeyDecoder d;
  std::vector<int> keys;
  for (const auto& chunk : c.chunks) DecodeKeys(d, chunk, keys);
  if (c.timeout) KeysTimedOut(d, keys);
  return keys;
}

// Some literals are split, as in "\x1b" "a", because a hex escape takes in all hex digits that
// follow. In a CSI sequence the number after the semicolon is the modifier: 2 is Shift, 3 Alt and
// 5 Ctrl, so "[1;5A" is Ctrl-Up, X + 141. ESC before a plain key means Alt. A control byte inside
// an unfinished CSI drops the sequence but still counts as a key, so "\x1b[1\r" gives 13 and a
// break is not lost.
const DecodeCase kCases[] = {
    // Characters and control keys.
    {"ASCII", {"aZ5%~ "}, false, {'a', 'Z', '5', '%', '~', ' '}},
    {"Enter", {"\r"}, false, {13}},
    {"Backspace as DEL", {"\x7f"}, false, {8}},
    {"Backspace as BS", {"\b"}, false, {8}},
    {"Tab", {"\t"}, false, {9}},
    {"Ctrl-letters", {"\x01\x11\x13\x1a"}, false, {1, 17, 19, 26}},
    {"Ctrl-C is the break code", {"\x03"}, false, {BreakKeyCode}},
    {"Ctrl-Space", {std::string(1, '\0')}, false, {X + 3}},
    {"Czech letters", {"ěščřžýáíéůúťďňó"}, false,
     {0xD8, 0xE7, 0x9F, 0xFD, 0xA7, 0xEC, 0xA0, 0xA1, 0x82, 0x85, 0xA3, 0x9C, 0xD4, 0xE5, 0xA2}},
    {"Czech capitals", {"ĚŠČŘŽ"}, false, {0xB7, 0xE6, 0xAC, 0xFC, 0xA6}},
    {"box drawing and symbols", {"┌─┐░§"}, false, {0xDA, 0xC4, 0xBF, 0xB0, 0xF5}},
    {"characters code page 852 lacks are dropped", {"a€b日c😀d"}, false, {'a', 'b', 'c', 'd'}},
    {"invalid UTF-8 is dropped", {"a\xff\xc3(b\x80"}, false, {'a', '(', 'b'}},
    {"UTF-8 split across reads", {"\xc4", "\x9b", "\xc5\xa1"}, false, {0xD8, 0xE7}},
    {"incomplete UTF-8 waits, then is dropped", {"\xc5"}, true, {}},

    // Esc and Alt.
    {"lone ESC waits", {"\x1b"}, false, {}},
    {"lone ESC after the delay", {"\x1b"}, true, {27}},
    {"ESC ESC after the delay", {"\x1b\x1b"}, true, {X + 1}},
    {"Alt-letters", {"\x1b" "a", "\x1b" "K", "\x1bz"}, false, {X + 30, X + 37, X + 44}},
    {"Alt-digits", {"\x1b" "1\x1b" "3\x1b" "0"}, false, {X + 120, X + 122, X + 129}},
    {"Alt-O after the delay", {"\x1bO"}, true, {X + 24}},
    {"Alt-Enter and Alt-Backspace", {"\x1b\r\x1b\x7f"}, false, {X + 28, X + 14}},
    {"Alt with a letter split from its ESC", {"\x1b", "x"}, false, {X + 45}},
    {"Alt with a non-ASCII letter is dropped", {"\x1bčx"}, false, {'x'}},

    // Cursor and editing keys, xterm and linux console.
    {"arrows CSI", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, false, {X + 72, X + 80, X + 75, X + 77}},
    {"arrows SS3", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, false, {X + 72, X + 80, X + 75, X + 77}},
    {"Home End", {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~"}, false,
     {X + 71, X + 79, X + 71, X + 79, X + 71, X + 79}},
    {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, false, {X + 82, X + 83, X + 73, X + 81}},
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, false, {X + 71, X + 79}},
    {"Shift-Tab", {"\x1b[Z"}, false, {X + 15}},
    {"Ctrl-arrows", {"\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C"}, false, {X + 141, X + 145, X + 115, X + 116}},
    {"Alt-arrows", {"\x1b[1;3A\x1b[1;3D"}, false, {X + 152, X + 155}},
    {"Ctrl-Home Ctrl-PgDn Alt-Del", {"\x1b[1;5H\x1b[6;5~\x1b[3;3~"}, false, {X + 119, X + 118, X + 163}},
    {"rxvt Shift- and Ctrl-arrows", {"\x1b[a\x1bOd"}, false, {X + 72, X + 115}},
    {"rxvt Ctrl-Home Shift-Ins", {"\x1b[7^\x1b[2$"}, false, {X + 119, X + 82}},
    {"rxvt Alt-Up as ESC ESC [A", {"\x1b\x1b[A"}, false, {X + 152}},

    // Function keys.
    {"F1-F4 SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, false, {X + 59, X + 60, X + 61, X + 62}},
    {"F1-F5 linux console", {"\x1b[[A\x1b[[E"}, false, {X + 59, X + 63}},
    {"F1 F5-F12 tilde",
     {"\x1b[11~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"}, false,
     {X + 59, X + 63, X + 64, X + 65, X + 66, X + 67, X + 68, X + 133, X + 134}},
    {"Shift-F7 Ctrl-F4 Alt-F4", {"\x1b[18;2~\x1b[1;5S\x1b[1;3S"}, false, {X + 90, X + 97, X + 107}},
    {"Shift-F1 old SS3 form", {"\x1bO2P"}, false, {X + 84}},
    {"Ctrl-F12 Alt-F11", {"\x1b[24;5~\x1b[23;3~"}, false, {X + 138, X + 139}},
    {"rxvt Ctrl-F1", {"\x1b[11^"}, false, {X + 94}},

    // Sequences split across reads, and ESC followed by a sequence.
    {"sequence split byte by byte", {"\x1b", "[", "1", ";", "5", "A"}, false, {X + 141}},
    {"sequence waits for its end", {"\x1b[1;"}, false, {}},
    {"incomplete sequence is dropped after the delay", {"\x1b[1;"}, true, {}},
    {"keys around a sequence", {"a\x1b[Bb"}, false, {'a', X + 80, 'b'}},
    {"Esc then a sequence in a later read", {"\x1b"}, true, {27}},

    // Whatever is no key is swallowed whole.
    {"unknown CSI", {"a\x1b[99~b\x1b[5Ec\x1b[1;2Xd"}, false, {'a', 'b', 'c', 'd'}},
    {"reports with private markers", {"a\x1b[?1;2c\x1b[>0;95;0cb"}, false, {'a', 'b'}},
    {"bracketed paste markers", {"\x1b[200~hi\r\x1b[201~"}, false, {'h', 'i', 13}},
    {"OSC ended by BEL", {"a\x1b]0;title\x07" "b"}, false, {'a', 'b'}},
    {"OSC ended by ST", {"a\x1b]52;c;aGk=\x1b\\b"}, false, {'a', 'b'}},
    {"OSC across reads", {"\x1b]0;ti", "tle\x07x"}, false, {'x'}},
    {"overlong CSI", {"a\x1b[" + std::string(200, '1') + "~b"}, false, {'a', 'b'}},
    {"overlong CSI across reads", {"\x1b[" + std::string(40, ';'), std::string(40, '2'), "Ab"}, false, {'b'}},
    {"CSI broken off by a control byte", {"\x1b[1\r"}, false, {13}},
    {"CSI broken off by ESC", {"\x1b[1\x1b[A"}, false, {X + 72}},
    {"break inside a broken sequence", {"\x1b[\x03"}, false, {BreakKeyCode}},
};

TEST(KeyDecode, Table) {
  for (const auto& c : kCases) EXPECT_EQ(Decode(c), c.keys) << c.what;
}

TEST(KeyDecode, PendingOnlyWhileASequenceIsIncomplete) {
  KeyDecoder d;
  std::vector<int> keys;
  DecodeKeys(d, "ab", keys);
  EXPECT_FALSE(KeysPending(d));
  // From here ESC, [ and A come one at a time; the decoder stays pending until the A completes the
  // up arrow.
  DecodeKeys(d, "\x1b", keys);
  EXPECT_TRUE(KeysPending(d));
  DecodeKeys(d, "[", keys);
  EXPECT_TRUE(KeysPending(d));
  DecodeKeys(d, "A", keys);
  EXPECT_FALSE(KeysPending(d));
  // A string without its end mark: everything after it would be skipped until the mark comes or
  // the delay runs out.
  DecodeKeys(d, "\x1b]0;", keys);
  EXPECT_TRUE(KeysPending(d));
  KeysTimedOut(d, keys);
  EXPECT_FALSE(KeysPending(d));
  DecodeKeys(d, "c", keys);  // the string skip ended with the delay
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', X + 72, 'c'}));
}

// Every split of a mixed stream decodes to the same keys as the whole.
TEST(KeyDecode, AnySplitGivesTheSameKeys) {
  // Mixes two-byte characters, CSI, SS3, Alt, a skipped string and a paste marker. The last two
  // give no key, so nine keys result.
  const std::string stream = "ž\x1b[1;5A\x1bOQ\x1b" "a\x1b]0;t\x07\x7f\x1b[[C\x1b\x1b[B\x1b[201~č\r";
  KeyDecoder whole;
  std::vector<int> expected;
  DecodeKeys(whole, stream, expected);
  // The whole stream is checked against fixed values first; otherwise a decoder wrong in the same
  // way for every split would pass.
  ASSERT_EQ(expected, (std::vector<int>{0xA7, X + 141, X + 60, X + 30, 8, X + 61, X + 160, 0x9F, 13}));
  for (size_t i = 1; i < stream.size(); ++i)
    for (size_t j = i; j < stream.size(); ++j) {
      KeyDecoder d;
      std::vector<int> keys;
      DecodeKeys(d, stream.substr(0, i), keys);
      // Empty when j equals i, which makes it a cut into two pieces. KeysTimedOut is not called,
      // since a cut alone must not end a sequence.
      DecodeKeys(d, stream.substr(i, j - i), keys);
      DecodeKeys(d, stream.substr(j), keys);
      ASSERT_EQ(keys, expected) << "split at " << i << " and " << j;
    }
}

// Arbitrary bytes never give a key value outside 1-255 and the scan codes,
// and the pending bytes stay bounded.
TEST(KeyDecode, ArbitraryBytesStayInRange) {
  // One decoder serves all rounds, so what one chunk leaves unfinished meets the random start of
  // the next.
  KeyDecoder d;
  std::vector<int> keys;
  // A fixed start makes a failure repeatable; the unsigned arithmetic below wraps around by
  // definition.
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string chunk;
    // One to seven bytes, short enough that sequences are often cut between chunks.
    int n = 1 + static_cast<int>(seed % 7);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      // Mostly the bytes that sequences are made of.
      static const char kAlphabet[] = "\x1b[O];0125~ABPa\x07\xc5\xa1\xe2\x94\x80\x9b\x03";
      // About one byte in four is arbitrary, the others come from the list; the - 1 leaves out the
      // literal's closing zero.
      chunk.push_back((seed >> 16) % 4 == 0 ? static_cast<char>(seed >> 8)
                                            : kAlphabet[(seed >> 8) % (sizeof kAlphabet - 1)]);
    }
    DecodeKeys(d, chunk, keys);
    // Lets the delay run out now and then, at whatever point the decoder has reached.
    if (seed % 11 == 0) KeysTimedOut(d, keys);
    // Checked after each chunk: an endless sequence has to be swallowed without being stored in
    // full.
    ASSERT_LE(d.pending.size(), 40u);
  }
  // Without a key the loop below would pass having checked nothing.
  ASSERT_FALSE(keys.empty());
  for (int k : keys) {
    ASSERT_GE(k, 1);
    // KeyExtended by itself is excluded, because an extended key needs a scan code of at least 1.
    ASSERT_TRUE(k <= 255 || (k > KeyExtended && k <= KeyExtended + 165)) << k;
  }
}

}  // namespace
