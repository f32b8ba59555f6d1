// The tone generator on SDL2's audio subsystem; what it plays is rendered
// by tone_render.cpp.
//
// libSDL2 is loaded with dlopen when the first sound is asked for, by a
// thread of its own, the keeper: linked in, SDL and the few dozen libraries
// it needs would be loaded before main() and cost every player the memory
// and the start-up time. The keeper starts SDL's audio subsystem and opens
// the device; after IdleNs without a sound it closes the device, shuts the
// subsystem down (with it SDL's hotplug thread) and ends, so that nothing
// of the program runs while it waits for a key. The next sound starts a new
// keeper. The callers only queue requests; they never call into SDL, so no
// library call can hold them up, and ToneClose never waits for the keeper.
// Nothing is ever printed.
#include "devices/terminal/tone.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "devices/terminal/tone_render.h"

namespace {

using namespace std::chrono_literals;

constexpr int WantedRate = 48000;
// Per callback: 20 ms at 48 kHz. A whole number of milliseconds, so that
// SDL's disk driver, which sleeps the buffer's length in whole
// milliseconds, keeps to real time.
constexpr int WantedFrames = 960;
// SDL's dummy driver plays nothing, so its latency does not matter: a long
// buffer keeps its thread from waking 50 times a second.
constexpr int DummyFrames = 8192;
constexpr unsigned LowestHz = 19;
// Silence after which the device is closed. Longer than the countdown's
// longest step for a full question area at level 1 (770 characters: 3.08 s
// of pause and the beep), so that a countdown keeps it open.
constexpr int64_t IdleNs = 3'500'000'000;
// While the device plays, the keeper looks this often whether it was lost.
constexpr int64_t WatchNs = IdleNs / 8;
// The longest ToneClose waits for the sound to fade out.
constexpr auto FadeWait = 60ms;

// The SDL functions this file calls, found in the loaded library.
struct SdlLibrary {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_LogSetAllPriority) LogSetAllPriority;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_WasInit) WasInit;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_TLSCleanup) TLSCleanup;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
};

// What the callers, the keeper and the callback share, under lock.
struct Shared {
  std::mutex lock;
  std::condition_variable keeperWake;  // ToneClose wakes the keeper
  std::condition_variable faded;       // the callback has faded out for ToneClose
  ToneRequest requests[ToneQueueSize];  // asked for, not yet taken by the callback
  unsigned count = 0;
  int64_t quietFromNs = 0;  // when the last sound asked for ends
  bool keeperRunning = false;
  bool closing = false;   // ToneClose: fade out and shut down
  bool noDevice = false;  // no library or no device: silent until ToneClose
  bool playing = false;   // the device plays and the callback takes requests
  bool sounding = false;  // the callback's last block had sound or requests
  bool fadeRendered = false;  // for ToneClose: a block faded to silence was rendered
  bool fadedOut = false;      // and handed to the device
};

// The keeper thread's own.
struct KeeperState {
  SdlLibrary sdl{};
  bool loaded = false;  // once loaded, the library stays
  SDL_AudioDeviceID device = 0;
};

// Never destroyed: a keeper left behind at exit may still use them. The
// renderer belongs to the audio callback; the keeper sets it up while the
// device is paused, before the callback can run.
Shared& TheShared = *new Shared;
KeeperState& TheKeeper = *new KeeperState;
ToneRenderer& TheRenderer = *new ToneRenderer;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NoLog(void*, int, SDL_LogPriority, const char*) {}

extern "C" void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports underruns and missing cards on stderr on its own; hand it a
// handler that drops them, when SDL has it loaded.
void QuietAlsa() {
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(NoAlsaMessage);
  dlclose(lib);
}

// Points stderr at /dev/null while the sound libraries start or stop: some
// of them write there directly.
struct QuietStderr {
  int saved = -1;
  QuietStderr() {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    if (saved < 0) return;
    dup2(saved, 2);
    close(saved);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

template <class F>
bool Find(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

// Loads libSDL2 and finds its functions; false when it is not there.
bool LoadSdl(KeeperState& k) {
  if (k.loaded) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  SdlLibrary& s = k.sdl;
  k.loaded = Find(lib, "SDL_SetHint", s.SetHint) && Find(lib, "SDL_SetHintWithPriority", s.SetHintWithPriority) &&
             Find(lib, "SDL_LogSetOutputFunction", s.LogSetOutputFunction) &&
             Find(lib, "SDL_LogSetAllPriority", s.LogSetAllPriority) &&
             Find(lib, "SDL_InitSubSystem", s.InitSubSystem) && Find(lib, "SDL_QuitSubSystem", s.QuitSubSystem) &&
             Find(lib, "SDL_WasInit", s.WasInit) && Find(lib, "SDL_Quit", s.Quit) &&
             Find(lib, "SDL_OpenAudioDevice", s.OpenAudioDevice) &&
             Find(lib, "SDL_PauseAudioDevice", s.PauseAudioDevice) &&
             Find(lib, "SDL_GetAudioDeviceStatus", s.GetAudioDeviceStatus) &&
             Find(lib, "SDL_CloseAudioDevice", s.CloseAudioDevice) && Find(lib, "SDL_TLSCleanup", s.TLSCleanup) &&
             Find(lib, "SDL_GetCurrentAudioDriver", s.GetCurrentAudioDriver);
  if (!k.loaded) dlclose(lib);  // too old: none of it was called
  return k.loaded;
}

void AudioCallback(void*, Uint8* stream, int len) {
  const int64_t nowNs = NowNs();
  Shared& s = TheShared;
  ToneRenderer& r = TheRenderer;
  bool fadeOut;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.playing) {
      for (unsigned i = 0; i < s.count; i++) RenderTake(r, s.requests[i]);  // a full queue drops the rest
      s.count = 0;
    }
    fadeOut = s.closing;
    if (s.fadeRendered && !s.fadedOut) {
      s.fadedOut = true;
      s.faded.notify_all();
    }
  }
  RenderBlock(r, nowNs, reinterpret_cast<int16_t*>(stream), len / (2 * r.channels), fadeOut);
  bool sounding = !RenderIdle(r);
  std::lock_guard<std::mutex> lock(s.lock);
  s.sounding = sounding;
  if (fadeOut && !sounding) s.fadeRendered = true;
}

// Loads SDL and starts its audio subsystem.
bool StartSdl(KeeperState& k) {
  QuietStderr quiet;
  if (!LoadSdl(k)) return false;
  // SDL_Quit forgets the hints: they are given for every start.
  k.sdl.LogSetOutputFunction(NoLog, nullptr);
  k.sdl.LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
  k.sdl.SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  k.sdl.SetHint(SDL_HINT_APP_NAME, "QUORVANDEL");
  k.sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "QUORVANDEL");
  return k.sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopSdl(KeeperState& k) {
  QuietStderr quiet;
  k.sdl.QuitSubSystem(SDL_INIT_AUDIO);
  if (k.sdl.WasInit(SDL_INIT_EVERYTHING) == 0) k.sdl.Quit();  // frees hints and the like
}

// Opens the device and lets it play.
bool OpenDevice(KeeperState& k) {
  SDL_AudioSpec have{};
  {
    QuietStderr quiet;
    QuietAlsa();
    SDL_AudioSpec want{};
    want.freq = WantedRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    const char* driver = k.sdl.GetCurrentAudioDriver();
    want.samples = driver && std::string_view(driver) == "dummy" ? DummyFrames : WantedFrames;
    want.callback = AudioCallback;
    // The buffer size stays ours: SDL's dummy driver, told it may change
    // it, hands the callback a longer buffer than it has allocated.
    k.device = k.sdl.OpenAudioDevice(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  }
  if (k.device == 0) return false;
  // The callback is not called before the device is unpaused.
  RenderReset(TheRenderer, have.freq > 0 ? have.freq : WantedRate, have.channels > 0 ? have.channels : 1,
              have.samples > 0 ? have.samples : WantedFrames);
  {
    std::lock_guard<std::mutex> lock(TheShared.lock);
    TheShared.playing = true;
    TheShared.sounding = false;
  }
  k.sdl.PauseAudioDevice(k.device, 0);
  return true;
}

void CloseDevice(KeeperState& k) {
  {
    std::lock_guard<std::mutex> lock(TheShared.lock);
    TheShared.playing = false;
  }
  QuietStderr quiet;
  k.sdl.CloseAudioDevice(k.device);
  k.device = 0;
}

enum class Rest { Idle, Lost, Closing };

// Waits while the device plays, until IdleNs have passed without a sound,
// the device is lost or ToneClose asks.
Rest WaitForRest(KeeperState& k) {
  Shared& s = TheShared;
  for (;;) {
    bool lost = k.sdl.GetAudioDeviceStatus(k.device) != SDL_AUDIO_PLAYING;
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.closing) {
      s.faded.wait_for(lock, FadeWait, [&] { return s.fadedOut; });
      return Rest::Closing;
    }
    if (lost) return Rest::Lost;
    int64_t left = s.quietFromNs + IdleNs - NowNs();
    if (left <= 0 && s.count == 0 && !s.sounding) {
      s.playing = false;  // what is asked for from now on waits for the next device
      return Rest::Idle;
    }
    s.keeperWake.wait_for(lock, std::chrono::nanoseconds(std::clamp<int64_t>(left, 1'000'000, WatchNs)));
  }
}

void Keeper() {
  KeeperState& k = TheKeeper;
  Shared& s = TheShared;
  for (;;) {
    bool up = StartSdl(k);
    bool open = up && OpenDevice(k);
    Rest rest = open ? WaitForRest(k) : Rest::Lost;
    if (open) CloseDevice(k);
    if (up) StopSdl(k);
    if (k.loaded) k.sdl.TLSCleanup();  // SDL's per-thread data, such as its error text
    std::lock_guard<std::mutex> lock(s.lock);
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
// SDL starts from it, take no signals: the program's handlers run on its
// main thread.
void StartKeeper() {
  sigset_t all, saved;
  sigfillset(&all);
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

void Ask(const ToneRequest& request) {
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
  Ask({NowNs(), hz, ms, false});
}

void ToneBeep() { Ask({NowNs(), 0, 0, true}); }

void ToneClose() {
  Shared& s = TheShared;
  std::unique_lock<std::mutex> lock(s.lock);
  s.count = 0;
  if (!s.keeperRunning) {
    s.noDevice = false;
    return;
  }
  s.closing = true;
  s.fadeRendered = s.fadedOut = false;
  s.keeperWake.notify_all();
  if (s.playing) s.faded.wait_for(lock, FadeWait, [&] { return s.fadedOut || !s.playing; });
}

namespace {

// A program that ends through exit() without ToneClose still lets a tone
// fade out instead of cutting it.
struct CloseAtExit {
  ~CloseAtExit() { ToneClose(); }
} TheCloseAtExit;

}  // namespace
