// The tone generator of the terminal build: a keeper thread that renders
// the tones (tone_render.cpp) and writes them to the output, an ALSA device
// or a wave file (tone_output.h).
//
// The first sound starts the keeper. It opens the output, then renders and
// writes one block after another, each write waiting, as a sound card
// makes it, until the block has room; between blocks it takes what the
// callers asked for. After IdleNs without a sound it closes the output and
// ends, so that nothing of the program runs while it waits for a key; the
// next sound starts a new keeper. The callers only queue requests; they
// never call into the sound library, so no library call can hold them up,
// and ToneClose never waits for the keeper: one stuck in the library (a
// sound server that never answers) is left behind. Nothing is ever printed.
//
//   QUORVANDEL_SOUND=off          silent: no keeper, no library
//   QUORVANDEL_SOUND_DEVICE=NAME  the ALSA device (default: "default")
//   QUORVANDEL_SOUND_DEVICE=wav:PATH  a recording into the wave file PATH
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "devices/terminal/tone.h"
#include "devices/terminal/tone_output.h"
#include "devices/terminal/tone_render.h"

namespace {

using namespace std::chrono_literals;

constexpr char SoundVariable[] = "QUORVANDEL_SOUND";
constexpr char SoundOff[] = "off";
constexpr char DeviceVariable[] = "QUORVANDEL_SOUND_DEVICE";
constexpr char DefaultDevice[] = "default";
constexpr unsigned LowestHz = 19;
// Silence after which the output is closed. Longer than the countdown's
// longest step for a full question area at level 1 (770 characters: 3.08 s
// of pause and the beep), so that a countdown keeps it open.
constexpr int64_t IdleNs = 3'500'000'000;
// The longest ToneClose waits for the sound to fade out.
constexpr auto FadeWait = 60ms;
// The largest block an output may ask for, in samples.
constexpr int MaxBlockSamples = 16384;

// What the callers and the keeper share, under lock.
struct Shared {
  std::mutex lock;
  std::condition_variable faded;  // the keeper has faded out for ToneClose
  ToneRequest requests[ToneQueueSize];  // asked for, not yet taken by the keeper
  unsigned count = 0;
  int64_t quietFromNs = 0;  // when the last sound asked for ends
  bool keeperRunning = false;
  bool closing = false;   // ToneClose: fade out and shut down
  bool noDevice = false;  // no library or no device: silent until ToneClose
  bool playing = false;   // the output is open and the keeper takes requests
  bool fadedOut = false;  // for ToneClose: a block faded to silence was written
};

// The keeper thread's own.
struct KeeperState {
  ToneOutput output;
  ToneRenderer renderer;
  int16_t block[MaxBlockSamples];
};

// Never destroyed: a keeper left behind at exit may still use them.
Shared& TheShared = *new Shared;
KeeperState& TheKeeper = *new KeeperState;

bool Open(KeeperState& k) {
  const char* name = std::getenv(DeviceVariable);
  if (!name || !*name) name = DefaultDevice;
  const size_t prefix = std::strlen(WaveDevicePrefix);
  bool open = std::strncmp(name, WaveDevicePrefix, prefix) == 0 ? WaveOpen(k.output, name + prefix)
                                                                 : AlsaOpen(k.output, name);
  if (open && k.output.frames * k.output.channels > MaxBlockSamples) {
    if (k.output.pcm)
      AlsaClose(k.output, false);
    else
      WaveClose(k.output);
    return false;
  }
  return open;
}

bool Write(KeeperState& k) {
  return k.output.pcm ? AlsaWrite(k.output, k.block) : WaveWrite(k.output, k.block);
}

void Close(KeeperState& k, bool drain) {
  if (k.output.pcm) {
    AlsaClose(k.output, drain);
    AlsaForget();
  } else {
    WaveClose(k.output);
  }
}

enum class Rest { Idle, Lost, Closing };

// Plays until IdleNs have passed without a sound, the output is lost or
// ToneClose asks.
Rest Play(KeeperState& k) {
  Shared& s = TheShared;
  ToneRenderer& r = k.renderer;
  RenderReset(r, k.output.rate, k.output.channels, k.output.frames);
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.playing = true;
  }
  // The output's buffer starts full of silence: from the first block on,
  // each block is rendered a whole buffer before it plays, and the tones
  // keep their distances from the first one on.
  std::fill_n(k.block, r.frames * r.channels, int16_t{0});
  for (int i = 0; i < std::max(1, k.output.bufferFrames / k.output.frames); i++)
    if (!Write(k)) return Rest::Lost;
  for (;;) {
    const int64_t nowNs = ToneNowNs();
    bool fadeOut;
    {
      std::lock_guard<std::mutex> lock(s.lock);
      for (unsigned i = 0; i < s.count; i++) RenderTake(r, s.requests[i]);  // a full queue drops the rest
      s.count = 0;
      fadeOut = s.closing;
      if (!fadeOut && RenderIdle(r) && nowNs >= s.quietFromNs + IdleNs) {
        s.playing = false;  // what is asked for from now on waits for the next output
        return Rest::Idle;
      }
    }
    RenderBlock(r, nowNs, k.block, r.frames, fadeOut);
    const bool sounding = !RenderIdle(r);
    if (!Write(k)) return Rest::Lost;
    if (fadeOut && !sounding) {
      std::lock_guard<std::mutex> lock(s.lock);
      s.fadedOut = true;
      s.faded.notify_all();
      return Rest::Closing;
    }
  }
}

void Keeper() {
  KeeperState& k = TheKeeper;
  Shared& s = TheShared;
  for (;;) {
    bool open = Open(k);
    Rest rest = open ? Play(k) : Rest::Lost;
    if (open) Close(k, rest == Rest::Closing);
    std::lock_guard<std::mutex> lock(s.lock);
    s.playing = false;
    if (rest == Rest::Idle && !s.closing && s.count > 0) continue;  // asked for while closing: open again
    if (rest == Rest::Lost && !s.closing) s.noDevice = true;
    if (s.closing) s.noDevice = false;
    s.count = 0;
    s.closing = false;
    s.keeperRunning = false;
    return;
  }
}

// Starts the keeper; the caller holds no lock. The keeper, and the threads
// the sound library starts from it, take no signals: the program's
// handlers run on its main thread.
void StartKeeper() {
  sigset_t all, saved;
  sigfillset(&all);
  // A fault of its own is not held off (the kernel would kill the process
  // without the handler that gives the terminal back): it reaches it here.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  try {
    std::thread(Keeper).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(TheShared.lock);
    TheShared.keeperRunning = false;
    TheShared.noDevice = true;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool SoundIsOff() {
  const char* v = std::getenv(SoundVariable);
  return v && std::string_view(v) == SoundOff;
}

void Ask(const ToneRequest& request) {
  if (SoundIsOff()) return;
  const unsigned ms = request.beep ? BeepMs : request.ms;
  Shared& s = TheShared;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.noDevice || s.closing) return;
    if (s.count < ToneQueueSize) s.requests[s.count++] = request;
    s.quietFromNs = std::max(s.quietFromNs, request.ns + int64_t{ms} * 1'000'000);
    start = !s.keeperRunning;
    s.keeperRunning = true;
  }
  if (start) StartKeeper();
}

}  // namespace

void ToneStart(unsigned hz, unsigned ms) {
  if (hz < LowestHz || ms == 0) return;
  Ask({ToneNowNs(), hz, ms, false});
}

void ToneBeep() { Ask({ToneNowNs(), 0, 0, true}); }

void ToneClose() {
  Shared& s = TheShared;
  std::unique_lock<std::mutex> lock(s.lock);
  s.count = 0;
  if (!s.keeperRunning) {
    s.noDevice = false;
    return;
  }
  if (s.closing) return;  // a close under way has waited its fade already
  s.closing = true;
  s.fadedOut = false;
  if (s.playing) s.faded.wait_for(lock, FadeWait, [&] { return s.fadedOut || !s.playing; });
}

namespace {

// A program that ends through exit() without ToneClose still lets a tone
// fade out instead of cutting it.
struct CloseAtExit {
  ~CloseAtExit() { ToneClose(); }
} TheCloseAtExit;

}  // namespace
