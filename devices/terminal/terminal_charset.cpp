#include "devices/terminal/terminal_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "screen/cp852.h"

namespace {

// The ASCII stand-in of each code page 852 glyph.
constexpr char StandIns[] =
    " oo****oooooodd*><|!PS-|^v><L-^v"  // 00
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40
    "`abcdefghijklmnopqrstuvwxyz{|}~^"  // 60
    "CueaauccleOoiZACELlooLlSsOUTtLxc"  // 80
    "aiouAaZzEe-zCs<>###|+AAES+|++Zz+"  // A0
    "++++-+Aa+++++=+*dDDEdNIIe++#_TU-"  // C0
    "OsONnnSsRUrUyYt'-\",^^S/,o\"'uRr# ";  // E0
static_assert(sizeof StandIns == 257);

// Glyphs that the VT100 line-drawing set has, by its character; a double
// line is drawn single.
struct LineDrawing {
  const char* glyph;
  char acs;
};
constexpr LineDrawing LineDrawings[] = {
    {"┌", 'l'}, {"┐", 'k'}, {"└", 'm'}, {"┘", 'j'}, {"─", 'q'}, {"│", 'x'}, {"┼", 'n'}, {"├", 't'},
    {"┤", 'u'}, {"┬", 'w'}, {"┴", 'v'}, {"╔", 'l'}, {"╗", 'k'}, {"╚", 'm'}, {"╝", 'j'}, {"═", 'q'},
    {"║", 'x'}, {"╬", 'n'}, {"╠", 't'}, {"╣", 'u'}, {"╦", 'w'}, {"╩", 'v'}, {"░", 'a'}, {"▒", 'a'},
    {"▓", 'a'}, {"█", '0'}, {"♦", '`'}, {"°", 'f'}, {"↑", '-'}, {"↓", '.'}, {"→", '+'}, {"←", ','},
    {"•", '~'},
};

// The terminal's character for a line-drawing character, or 0.
char AcsChar(std::string_view acsc, char vt100) {
  for (size_t i = 0; i + 1 < acsc.size(); i += 2)
    if (acsc[i] == vt100) return acsc[i + 1];
  return 0;
}

// A glyph in the charset of the locale in use, when it has it as a
// printable character.
bool Convert(std::string_view utf8, std::string& out) {
  char32_t cp;
  if (DecodeUtf8(utf8, cp) != static_cast<int>(utf8.size())) return false;
  char buf[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp), &state);
  if (n == static_cast<size_t>(-1) || n == 0) return false;
  out.assign(buf, n);
  for (char c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) return false;  // a control, not a glyph
  }
  return true;
}

bool IsUtf8(locale_t loc) {
  const std::string_view codeset = nl_langinfo_l(CODESET, loc);
  return codeset == "UTF-8" || codeset == "utf8";
}

}  // namespace

void MakeGlyphs(std::string_view acsc, OutGlyph (&glyphs)[256]) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (loc && IsUtf8(loc)) {
    freelocale(loc);
    for (int code = 0; code < 256; ++code) glyphs[code] = {std::string(GlyphUtf8(static_cast<unsigned char>(code)))};
    return;
  }
  // The conversions of the environment's locale, for this thread only.
  locale_t before = loc ? uselocale(loc) : nullptr;
  for (int code = 0; code < 256; ++code) {
    std::string_view glyph = GlyphUtf8(static_cast<unsigned char>(code));
    OutGlyph& g = glyphs[code];
    g = {std::string(1, StandIns[code])};
    if (glyph.size() == 1) continue;  // ASCII
    if (loc && Convert(glyph, g.bytes)) continue;
    g.bytes.assign(1, StandIns[code]);
    for (const LineDrawing& d : LineDrawings)
      if (glyph == d.glyph) {
        if (char c = AcsChar(acsc, d.acs)) g = {std::string(1, c), true};
        break;
      }
  }
  if (loc) {
    uselocale(before);
    freelocale(loc);
  }
}

namespace {

// ASCII, the charset of the C locale, has no bytes above 127: for those the
// terminal's own UTF-8 is the best guess.
bool IsAscii(locale_t loc) {
  const std::string_view codeset = nl_langinfo_l(CODESET, loc);
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

}  // namespace

void OpenKeyCharset(KeyCharset& charset) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (loc == nullptr) return;
  if (!IsUtf8(loc) && !IsAscii(loc)) charset.convert = iconv_open("UTF-8", nl_langinfo_l(CODESET, loc));
  freelocale(loc);
}

void KeyBytesToUtf8(KeyCharset& charset, std::string_view bytes, std::string& out) {
  if (charset.convert == reinterpret_cast<iconv_t>(-1)) {
    out.append(bytes);
    return;
  }
  std::string in = charset.pending + std::string(bytes);
  charset.pending.clear();
  char* from = in.data();
  size_t left = in.size();
  while (left > 0) {
    char buf[256];
    char* to = buf;
    size_t room = sizeof buf;
    const size_t done = iconv(charset.convert, &from, &left, &to, &room);
    out.append(buf, static_cast<size_t>(to - buf));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == EINVAL) {  // cut off: the rest comes with the next bytes
      charset.pending.assign(from, left);
      break;
    }
    if (errno == EILSEQ) {
      ++from;
      --left;
    } else if (errno != E2BIG) {
      break;
    }
  }
}
