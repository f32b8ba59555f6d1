// fuzz_key_decode: the terminal's key decoder, raw input bytes to key values,
// over arbitrary bytes fed in arbitrary pieces.
//
// Input: one byte that seeds the piece lengths (1 to 16 bytes each), then
// the bytes the terminal sends.
//
// Checked: every key value is a character code 1-255 other than the break
// key (3), or KeyExtended + a scan code 1-255; no more keys than bytes; a
// break is reported only when the bytes hold a Ctrl-C; the keys do not
// depend on where the pieces were cut; after a flush nothing is left over
// (a second flush gives nothing, and the same bytes decode again to the
// same keys).

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "devices/device.h"
#include "devices/shared/key_decode.h"
#include "devices/shared/key_names.h"

namespace {

struct Decoded {
  std::vector<int> keys;
  bool breakKey = false;
};

// The break key arrives among the keys as its character code.
void Take(const std::vector<int>& keys, Decoded& out) {
  for (int key : keys) {
    if (key == BreakKeyCode)
      out.breakKey = true;
    else
      out.keys.push_back(key);
  }
}

void Feed(KeyDecoder& d, const uint8_t* bytes, size_t size, Decoded& out) {
  std::vector<int> keys;
  DecodeKeys(d, std::string_view(reinterpret_cast<const char*>(bytes), size), keys);
  Take(keys, out);
}

void Flush(KeyDecoder& d, Decoded& out) {
  std::vector<int> keys;
  KeysTimedOut(d, keys);
  Take(keys, out);
}

// The bytes in pieces whose lengths come from seed, then a flush.
Decoded Decode(KeyDecoder& d, const uint8_t* bytes, size_t size, unsigned seed) {
  Decoded out;
  for (size_t at = 0; at < size;) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % 16;
    if (piece > size - at) piece = size - at;
    Feed(d, bytes + at, piece, out);
    at += piece;
  }
  Flush(d, out);
  return out;
}

bool ValidKey(int key) {
  if (key >= KeyExtended) return key - KeyExtended >= 1 && key - KeyExtended <= 255;
  return key >= 1 && key <= 255 && key != BreakKeyCode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const uint8_t* bytes = data + 1;
  size_t n = size - 1;

  KeyDecoder whole{};
  Decoded once;
  Feed(whole, bytes, n, once);
  Flush(whole, once);
  for (int key : once.keys)
    if (!ValidKey(key)) FuzzFail("key value %d", key);
  if (once.keys.size() > n) FuzzFail("%zu keys from %zu bytes", once.keys.size(), n);
  bool hasCtrlC = false;
  for (size_t i = 0; i < n; ++i) hasCtrlC = hasCtrlC || bytes[i] == BreakKeyCode;
  if (once.breakKey && !hasCtrlC) FuzzFail("a break without a Ctrl-C byte");

  Decoded leftover;
  Flush(whole, leftover);
  if (!leftover.keys.empty()) FuzzFail("a second flush gave %zu keys", leftover.keys.size());

  // The same decoder, flushed, and a fresh one fed in pieces agree with it.
  Decoded again = Decode(whole, bytes, n, seed);
  KeyDecoder fresh{};
  Decoded pieces = Decode(fresh, bytes, n, seed);
  if (again.keys != once.keys) FuzzFail("keys differ after a flush");
  if (pieces.keys != once.keys || pieces.breakKey != once.breakKey)
    FuzzFail("keys depend on where the input was cut");
  return 0;
}
