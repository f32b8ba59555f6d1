#include "devices/shared/key_decode.h"

#include "devices/device.h"
#include "devices/shared/key_names.h"
#include "screen/cp852.h"

namespace {

constexpr char Esc = 0x1B;
enum Skip { SkipNone, SkipSequence, SkipString };

// A control sequence longer than this is no key: the rest of it is skipped.
constexpr size_t SequenceLimit = 32;

// One decoding step at the front of the pending bytes: how many bytes it
// takes (0 while incomplete), the key (-1 for none), and what to skip next.
struct Step {
  size_t length;
  int key;
  int skip;
};
constexpr Step Incomplete{0, -1, SkipNone};

bool IsParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The xterm modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
int ModsFromParam(int m) {
  if (m < 2) return ModNone;
  int bits = m - 1, mods = ModNone;
  if (bits & 1) mods |= ModShift;
  if (bits & (2 | 8)) mods |= ModAlt;
  if (bits & 4) mods |= ModCtrl;
  return mods;
}

int Named(int key, int mods) { return key < 0 ? -1 : NamedKeyValue(static_cast<NamedKey>(key), mods); }

// The key of "CSI n ~" (xterm, linux console, rxvt).
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyIns;
    case 3: return KeyDel;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPgUp;
    case 6: return KeyPgDn;
    case 11: case 12: case 13: case 14: case 15: return KeyF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return KeyF6 + (n - 17);
    case 23: return KeyF11;
    case 24: return KeyF12;
  }
  return -1;  // bracketed-paste markers 200 and 201 among them
}

// The key of a final letter of CSI or SS3: cursor keys, Home, End, F1-F4.
int LetterKey(char c) {
  switch (c) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF2;
    case 'R': return KeyF3;
    case 'S': return KeyF4;
  }
  return -1;
}

// rxvt's lower-case arrows: "CSI a" is Shift-Up, "SS3 a" Ctrl-Up.
int RxvtArrow(char c) {
  switch (c) {
    case 'a': return KeyUp;
    case 'b': return KeyDown;
    case 'c': return KeyRight;
    case 'd': return KeyLeft;
  }
  return -1;
}

// Parameters of a sequence: up to two numbers, and whether a private marker
// (< = > ?) makes it a report rather than a key.
struct Params {
  int value[2] = {-1, -1};
  int count = 0;
  bool isPrivate = false;
};

// Scans parameter bytes from s[i]; returns the index after them.
size_t ScanParams(std::string_view s, size_t i, Params& p) {
  for (; i < s.size() && IsParameter(static_cast<unsigned char>(s[i])); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (p.count < 2) {
        int& v = p.value[p.count];
        v = v < 0 ? c - '0' : (v < 100000 ? v * 10 + (c - '0') : v);
      }
    } else if (c == ';' || c == ':') {
      ++p.count;
    } else {
      p.isPrivate = true;
    }
  }
  return i;
}

Step ParseCsi(std::string_view s, int mods) {  // s starts with ESC [
  if (s.size() < 3) return Incomplete;
  if (s[2] == '[') {  // linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return Incomplete;
    char c = s[3];
    if (c >= 'A' && c <= 'E') return {4, Named(KeyF1 + (c - 'A'), mods), SkipNone};
    return {IsFinal(static_cast<unsigned char>(c)) ? 4u : 3u, -1, SkipNone};
  }
  Params p;
  size_t i = ScanParams(s, 2, p);
  // rxvt ends modified keys with $ (Shift), which ECMA-48 counts as an
  // intermediate byte: it ends a sequence without a private marker here.
  while (i < s.size() && IsIntermediate(static_cast<unsigned char>(s[i])) && (s[i] != '$' || p.isPrivate))
    ++i;
  if (i >= s.size()) return i > SequenceLimit ? Step{s.size(), -1, SkipSequence} : Incomplete;
  char c = s[i];
  if (c != '$' && !IsFinal(static_cast<unsigned char>(c))) return {i, -1, SkipNone};  // broken off
  const size_t length = i + 1;
  if (p.isPrivate) return {length, -1, SkipNone};
  int first = p.value[0] < 0 ? 1 : p.value[0];
  mods |= ModsFromParam(p.value[1]);
  int key = -1;
  switch (c) {
    case '~': key = TildeKey(first); break;
    case '$': key = TildeKey(first); mods |= ModShift; break;
    case '^': key = TildeKey(first); mods |= ModCtrl; break;
    case '@': key = TildeKey(first); mods |= ModCtrl | ModShift; break;
    case 'Z': key = KeyTab; mods |= ModShift; break;
    case 'a': case 'b': case 'c': case 'd': key = RxvtArrow(c); mods |= ModShift; break;
    default:
      if (first == 1) key = LetterKey(c);
  }
  return {length, Named(key, mods), SkipNone};
}

Step ParseSs3(std::string_view s, int mods) {  // s starts with ESC O
  Params p;
  size_t i = ScanParams(s, 2, p);
  if (i >= s.size()) return i > SequenceLimit ? Step{s.size(), -1, SkipSequence} : Incomplete;
  char c = s[i];
  if (!IsFinal(static_cast<unsigned char>(c))) return {i, -1, SkipNone};
  const size_t length = i + 1;
  if (p.isPrivate) return {length, -1, SkipNone};
  // The modifier is the last number: "ESC O 5 P" and "ESC O 1 ; 5 P".
  mods |= ModsFromParam(p.count > 0 ? p.value[1] : p.value[0]);
  static constexpr char KeypadKeys[] = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (c >= 'j' && c <= 'y') return {length, KeypadKeys[c - 'j'], SkipNone};
  switch (c) {
    case 'M': return {length, Named(KeyEnter, mods), SkipNone};
    case 'X': return {length, '=', SkipNone};
    case 'a': case 'b': case 'c': case 'd': return {length, Named(RxvtArrow(c), mods | ModCtrl), SkipNone};
  }
  return {length, Named(LetterKey(c), mods), SkipNone};
}

// One character: an ASCII byte (control codes as keys) or a UTF-8 sequence.
Step ParseChar(std::string_view s, int mods) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    int key;
    if (b == BreakKeyCode) {
      key = BreakKeyCode;  // the break survives any modifier
    } else if (mods & ModAlt) {
      switch (b) {
        case 13: key = Named(KeyEnter, ModAlt); break;
        case 9: key = Named(KeyTab, ModAlt); break;
        case 8: case 127: key = Named(KeyBackspace, ModAlt); break;
        case ' ': key = Named(KeySpace, ModAlt); break;
        default: key = b > ' ' && b < 127 ? CharKeyValue(static_cast<char>(b), ModAlt) : -1;
      }
    } else if (b == 127) {
      key = 8;
    } else if (b == 0) {
      key = CharKeyValue('@', ModCtrl);
    } else {
      key = b;
    }
    return {1, key, SkipNone};
  }
  char32_t cp;
  int len = DecodeUtf8(s, cp);
  if (len == 0) return Incomplete;
  int code = Cp852FromCodePoint(cp);
  return {static_cast<size_t>(len), code >= 128 && !(mods & ModAlt) ? code : -1, SkipNone};
}

// s starts with ESC; mods is ModAlt for rxvt's ESC ESC prefix, which sends
// Alt with a cursor or function key as ESC + the key's sequence.
Step ParseEscape(std::string_view s, int mods) {
  if (s.size() < 2) return Incomplete;
  switch (s[1]) {
    case '[': return ParseCsi(s, mods);
    case 'O': return ParseSs3(s, mods);
    case ']': case '_': case '^': return {2, -1, SkipString};  // OSC, APC, PM
    case Esc: {
      if (s.size() < 3) return Incomplete;
      if (s[2] != '[' && s[2] != 'O') return {2, Named(KeyEsc, ModAlt), SkipNone};
      Step inner = ParseEscape(s.substr(1), ModAlt);
      if (inner.length == 0) return Incomplete;
      return {inner.length + 1, inner.key, inner.skip};
    }
  }
  Step ch = ParseChar(s.substr(1), ModAlt);
  if (ch.length == 0) return Incomplete;
  return {ch.length + 1, ch.key, SkipNone};
}

Step ParseOne(std::string_view s) { return s[0] == Esc ? ParseEscape(s, ModNone) : ParseChar(s, ModNone); }

// Turns the complete sequences at the front of d.pending into keys; an
// incomplete one stays for the next bytes.
void DecodePending(KeyDecoder& d, std::vector<int>& keys) {
  while (!d.pending.empty()) {
    Step step = ParseOne(d.pending);
    if (step.length == 0) return;
    if (step.key > 0) keys.push_back(step.key);
    d.skipping = step.skip;
    d.pending.erase(0, step.length);
  }
}

}  // namespace

void DecodeKeys(KeyDecoder& d, std::string_view bytes, std::vector<int>& keys) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (d.skipping == SkipSequence) {
      if (IsParameter(b) || IsIntermediate(b)) continue;
      d.skipping = SkipNone;
      if (IsFinal(b)) continue;
    } else if (d.skipping == SkipString) {
      // A string ends with BEL or ST (ESC \); CAN and SUB cancel it.
      if (b == 7 || b == 0x18 || b == 0x1A) {
        d.skipping = SkipNone;
        continue;
      }
      if (ch != Esc) continue;
      d.skipping = SkipNone;  // ESC \ then decodes as Alt-\, which is no key
    }
    d.pending.push_back(ch);
    DecodePending(d, keys);
  }
}

bool KeysPending(const KeyDecoder& d) { return !d.pending.empty() || d.skipping != SkipNone; }

void KeysTimedOut(KeyDecoder& d, std::vector<int>& keys) {
  if (d.pending == "\x1b")
    keys.push_back(27);
  else if (d.pending == "\x1b\x1b")
    keys.push_back(NamedKeyValue(KeyEsc, ModAlt));
  else if (d.pending == "\x1bO")
    keys.push_back(CharKeyValue('O', ModAlt));
  d.pending.clear();
  d.skipping = SkipNone;
}
