// The tone generator on SDL2's audio subsystem: a band-limited square wave
// with short linear ramps, and the beep of code 7, which briefly takes the
// tone's place.
//
// libSDL2 is loaded with dlopen by a thread of its own, the keeper, which
// also opens the device: linked in, SDL and the few dozen libraries it needs
// would be loaded before main() and slow the first screen down several
// times over. The keeper closes the device after a silence of IdleSeconds,
// so that SDL's audio thread does not wake the idle program, and opens it
// again for the next sound. ToneStart/ToneStop/ToneBeep only record what is
// wanted: the state in atomics and each change, stamped with the caller's
// clock, in a lock-free queue read by the audio callback. The callback places
// each change at its time on a sample timeline, so a tone lasts as long as the
// caller's pause between start and stop, whatever the buffer size; the whole
// line lags the calls by about one buffer. Without a working device nothing
// sounds and every call still returns at once. Nothing is ever printed.
#include "platform/tone.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr int WantedRate = 48000;
constexpr int WantedFrames = 1024;      // per callback: about 21 ms at 48 kHz
constexpr double Volume = 0.22;         // of full scale
constexpr double RampSeconds = 0.0015;  // linear fade in and out
constexpr unsigned BeepHz = 800;
constexpr double BeepSeconds = 0.1;
constexpr unsigned LowestHz = 19;
// Silence after which the device is closed. Longer than the countdown's
// longest step for a full question area at level 1 (770 characters: 3.08 s
// of pause and the beep), so that a countdown keeps it open.
constexpr int64_t IdleNs = 3'500'000'000;
// A beep that cannot sound within this time of its call is dropped.
constexpr int64_t StaleBeepNs = 500'000'000;

// Closed: before ToneOpen and after ToneClose. Opening: the keeper opens the
// device. Ready: it plays. Resting: closed after a silence, opened again at
// the next sound. Dead: no device, or lost: silent until ToneClose.
enum ToneState { Closed, Opening, Ready, Resting, Dead };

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
};

struct ToneChange {
  int64_t ns;     // steady clock of the call
  unsigned hz;    // 0 for silence
  bool beep;      // the beep instead of a change of the tone
  unsigned ms;    // the tone's length; 0: until the next change
};

constexpr unsigned QueueSize = 256;  // a power of two

// Shared between the callers, the keeper and the callback.
std::mutex gLock;  // callers and the keeper only, never the callback
std::condition_variable gWake;  // the keeper waits on it, under gLock
ToneState gState = Closed;
std::thread gKeeper;
std::atomic<bool> gClosing{false};
bool gReopen = false;      // a sound was asked for while Resting
int64_t gLastSoundNs = 0;  // the last call that started or ended a sound
SdlLibrary gSdl{};
bool gSdlLoaded = false;  // once loaded, the library stays
bool gSdlUp = false;
SDL_AudioDeviceID gDevice = 0;
std::atomic<unsigned> gWantHz{0};
std::atomic<bool> gResync{false};
ToneChange gQueue[QueueSize];
std::atomic<unsigned> gQueueHead{0};  // advanced by the callback
std::atomic<unsigned> gQueueTail{0};  // advanced by the callers
// Published by the callback for ToneClose and the keeper.
std::atomic<bool> gSounding{false};
std::atomic<unsigned> gBuffersDone{0};

// The callback's own state; set up before the device is unpaused.
struct Voice {
  bool on = false;
  int ramp = 0;         // 0..gRampLen: the gain in steps
  double phase = 0;     // 0..1
  double step = 0;      // phase advance per sample
  int64_t left = 0;     // samples of on-time still to go; 0: no end set
};
int gRate = WantedRate;
int gChannels = 1;
int64_t gMargin = WantedFrames;
int gRampLen = 72;
Voice gTone, gBeep;
int64_t gPos = 0;  // samples written since the device started
bool gAnchored = false;
int64_t gAnchorNs = 0, gAnchorPos = 0;
int64_t gLastNs = 0;  // the stamp of the last change
bool gHavePending = false;
ToneChange gPending{};
int64_t gPendingPos = 0;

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
bool LoadSdl() {
  if (gSdlLoaded) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  SdlLibrary& s = gSdl;
  gSdlLoaded = Find(lib, "SDL_SetHint", s.SetHint) && Find(lib, "SDL_SetHintWithPriority", s.SetHintWithPriority) &&
               Find(lib, "SDL_LogSetOutputFunction", s.LogSetOutputFunction) &&
               Find(lib, "SDL_LogSetAllPriority", s.LogSetAllPriority) &&
               Find(lib, "SDL_InitSubSystem", s.InitSubSystem) && Find(lib, "SDL_QuitSubSystem", s.QuitSubSystem) &&
               Find(lib, "SDL_WasInit", s.WasInit) && Find(lib, "SDL_Quit", s.Quit) &&
               Find(lib, "SDL_OpenAudioDevice", s.OpenAudioDevice) &&
               Find(lib, "SDL_PauseAudioDevice", s.PauseAudioDevice) &&
               Find(lib, "SDL_GetAudioDeviceStatus", s.GetAudioDeviceStatus) &&
               Find(lib, "SDL_CloseAudioDevice", s.CloseAudioDevice) && Find(lib, "SDL_TLSCleanup", s.TLSCleanup);
  if (!gSdlLoaded) dlclose(lib);  // too old: none of it was called
  return gSdlLoaded;
}

double StepFor(unsigned hz) {
  return std::min(static_cast<double>(hz), gRate / 2.0) / gRate;
}

// Correction of a naive square wave's jumps (polyBLEP), t the phase since
// the jump, dt the phase step.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

double NextSample(Voice& v) {
  if (v.on) {
    if (v.ramp < gRampLen) v.ramp++;
  } else if (v.ramp > 0) {
    v.ramp--;
  }
  if (v.ramp == 0) return 0;
  double dt = std::min(v.step, 0.5);
  double half = v.phase < 0.5 ? v.phase + 0.5 : v.phase - 0.5;  // no wrap: 1.0 may come out
  double s = (v.phase < 0.5 ? 1.0 : -1.0) + Blep(v.phase, dt) - Blep(half, dt);
  v.phase += v.step;
  if (v.phase >= 1) v.phase -= std::floor(v.phase);
  return s * v.ramp / gRampLen;
}

bool Idle(const Voice& v) { return !v.on && v.ramp == 0; }

void Apply(const ToneChange& c, int64_t nowNs) {
  if (c.beep) {
    if (nowNs - c.ns > StaleBeepNs) return;
    if (Idle(gBeep)) gBeep.phase = 0;
    gBeep.step = StepFor(BeepHz);
    gBeep.on = true;
    gBeep.left = std::llround(BeepSeconds * gRate);
    return;
  }
  unsigned hz = c.hz;
  if (hz == 0) {
    gTone.on = false;
    return;
  }
  if (Idle(gTone)) gTone.phase = 0;
  gTone.step = StepFor(hz);
  gTone.on = true;
  gTone.left = std::llround(c.ms * 1e-3 * gRate);
}

// Where a change stamped ns belongs on the sample timeline, given that the
// callback started at nowNs with sample pos and has written up to at. The
// line is drawn afresh after a silence of a tenth of a second; until then
// changes keep their distances, so tones and the gaps between them last
// exactly as long as they were asked to. Changes older than the longest lead
// (the device stalled, or was not open yet) take effect at once, one after
// the other.
int64_t PlaceChange(int64_t ns, int64_t nowNs, int64_t pos, int64_t at) {
  auto place = [&] {
    return gAnchorPos + static_cast<int64_t>(std::llround((ns - gAnchorNs) * 1e-9 * gRate));
  };
  auto anchor = [&] {
    gAnchorNs = nowNs;
    gAnchorPos = pos + gMargin;
    gAnchored = true;
  };
  int64_t lead = 2 * gMargin + gRate / 10;  // beyond it the line has drifted
  if (!gAnchored || (Idle(gTone) && ns - gLastNs > 100'000'000)) anchor();
  gLastNs = ns;
  int64_t s = place();
  if (s > at + lead) {
    anchor();
    s = place();
  }
  if (s < at) {
    // Late: play it now and measure the next changes from here, unless it
    // is stale.
    s = at;
    gAnchorNs = ns;
    gAnchorPos = at;
    gAnchored = (nowNs - ns) * 1e-9 * gRate < lead;
  }
  return std::min(s, at + lead);
}

// Takes the next queued change into gPending unless one is there already.
bool PeekChange(int64_t nowNs, int64_t at) {
  if (gHavePending) return true;
  unsigned head = gQueueHead.load(std::memory_order_relaxed);
  if (head == gQueueTail.load(std::memory_order_acquire)) return false;
  gPending = gQueue[head % QueueSize];
  gQueueHead.store(head + 1, std::memory_order_release);
  gPendingPos = PlaceChange(gPending.ns, nowNs, gPos, at);
  gHavePending = true;
  return true;
}

bool QueueEmpty() { return gQueueHead.load() == gQueueTail.load(); }

void Callback(void*, Uint8* stream, int len) {
  int64_t nowNs = NowNs();
  auto* out = reinterpret_cast<int16_t*>(stream);
  int64_t frames = len / (2 * gChannels);
  if (!gHavePending && Idle(gTone) && Idle(gBeep) && QueueEmpty() && !gResync.load(std::memory_order_acquire)) {
    // Silence and nothing asked for: most of the buffers.
    std::memset(stream, 0, static_cast<size_t>(len));
    gPos += frames;
    gSounding.store(false, std::memory_order_release);
    gBuffersDone.fetch_add(1, std::memory_order_release);
    return;
  }

  int64_t i = 0;
  while (i < frames) {
    int64_t end = frames;
    while (PeekChange(nowNs, gPos + i)) {
      if (gPendingPos > gPos + i) {
        end = std::min(end, gPendingPos - gPos);
        break;
      }
      Apply(gPending, nowNs);
      gHavePending = false;
    }
    if (!gHavePending && gQueueHead.load(std::memory_order_relaxed) == gQueueTail.load(std::memory_order_acquire) &&
        gResync.exchange(false, std::memory_order_acq_rel))
      Apply({nowNs, gWantHz.load(std::memory_order_acquire), false, 0}, nowNs);
    for (; i < end; i++) {
      // The beep takes over from the tone, which fades under it and back.
      double tone = NextSample(gTone);
      double beep = NextSample(gBeep);
      double s = Volume * (tone * (gRampLen - gBeep.ramp) / gRampLen + beep);
      if (gBeep.left > 0 && --gBeep.left == 0) gBeep.on = false;
      if (gTone.left > 0 && --gTone.left == 0) gTone.on = false;
      auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
      for (int c = 0; c < gChannels; c++) *out++ = v;
    }
  }
  gPos += frames;
  bool busy = gHavePending || !Idle(gTone) || !Idle(gBeep) ||
              gQueueHead.load(std::memory_order_relaxed) != gQueueTail.load(std::memory_order_acquire);
  gSounding.store(busy, std::memory_order_release);
  gBuffersDone.fetch_add(1, std::memory_order_release);
}

// Queues a change; the caller holds gLock. While the device is being opened
// or rests, changes wait in the queue: the tone that wakes a resting device
// starts late by the time the device takes to open, and a tone that has
// already ended by then is lost.
void Push(unsigned hz, bool beep = false, unsigned ms = 0) {
  if (gState == Resting && !gReopen) {
    if (!hz && !beep) return;  // nothing to wake the device for
    gReopen = true;
    gWake.notify_one();
  }
  if (gState == Ready && gSdl.GetAudioDeviceStatus(gDevice) != SDL_AUDIO_PLAYING) {
    gState = Dead;  // lost: silent from now on
    return;
  }
  unsigned tail = gQueueTail.load(std::memory_order_relaxed);
  if (tail - gQueueHead.load(std::memory_order_acquire) >= QueueSize) {
    // The callback has stopped taking changes: catch up with the last one
    // when it runs again.
    gResync.store(true, std::memory_order_release);
    return;
  }
  gQueue[tail % QueueSize] = {NowNs(), hz, beep, ms};
  gQueueTail.store(tail + 1, std::memory_order_release);
}

bool Queuing() { return gState == Opening || gState == Ready || gState == Resting; }

void ResetQueue() {
  gQueueHead.store(0);
  gQueueTail.store(0);
  gResync.store(false);
}

void ResetCallbackState() {
  gTone = Voice{};
  gBeep = Voice{};
  gPos = 0;
  gAnchored = false;
  gHavePending = false;
  gSounding.store(false);
  gBuffersDone.store(0);
}

// Loads SDL and starts its audio subsystem, which stays up until ToneClose.
bool StartSdl() {
  QuietStderr quiet;
  if (gClosing.load() || !LoadSdl()) return false;
  gSdl.LogSetOutputFunction(NoLog, nullptr);
  gSdl.LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
  gSdl.SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  gSdl.SetHint(SDL_HINT_APP_NAME, "QUORVANDEL");
  gSdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "QUORVANDEL");
  if (gClosing.load() || gSdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  std::lock_guard<std::mutex> lock(gLock);
  gSdlUp = true;
  return true;
}

// Opens the device and lets it play; the state is Opening.
bool OpenDevice() {
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec have{};
  {
    QuietStderr quiet;
    QuietAlsa();
    if (gClosing.load()) return false;
    SDL_AudioSpec want{};
    want.freq = WantedRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = WantedFrames;
    want.callback = Callback;
    device = gSdl.OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                      SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  }
  if (device == 0) return false;

  // The callback is not called before the device is unpaused.
  gRate = have.freq > 0 ? have.freq : WantedRate;
  gChannels = have.channels > 0 ? have.channels : 1;
  gMargin = have.samples > 0 ? have.samples : WantedFrames;
  gRampLen = std::max(1, static_cast<int>(std::lround(RampSeconds * gRate)));
  ResetCallbackState();
  gSdl.PauseAudioDevice(device, 0);
  std::lock_guard<std::mutex> lock(gLock);
  gDevice = device;
  gState = Ready;
  return true;
}

// Waits while the device plays. After IdleNs without a sound, or when the
// device is lost, closes it; then, unless it was lost, waits for the next
// sound. True when the device is to be opened again.
bool CloseWhenIdle() {
  std::unique_lock<std::mutex> lock(gLock);
  const int64_t openedNs = NowNs();
  for (;;) {
    if (gClosing.load()) return false;  // ToneClose lets the device fade out
    if (gState == Ready && gSdl.GetAudioDeviceStatus(gDevice) != SDL_AUDIO_PLAYING) gState = Dead;
    if (gState != Ready) break;
    int64_t left = std::max(openedNs, gLastSoundNs) + IdleNs - NowNs();
    if (left <= 0 && gWantHz.load() == 0 && QueueEmpty() && !gSounding.load()) break;
    gWake.wait_for(lock, std::chrono::nanoseconds(left > 0 ? left : IdleNs / 8));
  }
  // Once paused, the callback is not called again: what is asked for from
  // now on waits in the queue for the next device.
  gSdl.PauseAudioDevice(gDevice, 1);
  bool lost = gState == Dead;
  if (!lost) gState = Resting;
  SDL_AudioDeviceID device = gDevice;
  lock.unlock();
  {
    QuietStderr quiet;
    gSdl.CloseAudioDevice(device);
  }
  lock.lock();
  gDevice = 0;
  if (lost) return false;
  gWake.wait(lock, [] { return gClosing.load() || gReopen; });
  if (gClosing.load()) return false;
  gReopen = false;
  gState = Opening;
  return true;
}

void Keeper() {
  if (StartSdl()) {
    while (OpenDevice() && CloseWhenIdle()) {
    }
  }
  if (gSdlLoaded) gSdl.TLSCleanup();  // SDL's per-thread data, such as its error text
  std::lock_guard<std::mutex> lock(gLock);
  if (gState == Opening) gState = Dead;
}

// Lets the last change and its fade reach the device before it is closed.
void Drain() {
  using namespace std::chrono_literals;
  auto until = std::chrono::steady_clock::now() + 250ms;
  auto playing = [] { return gSdl.GetAudioDeviceStatus(gDevice) == SDL_AUDIO_PLAYING; };
  bool waited = false;
  while (std::chrono::steady_clock::now() < until && playing()) {
    bool busy = !QueueEmpty() || gSounding.load();
    if (!busy) break;
    waited = true;
    std::this_thread::sleep_for(1ms);
  }
  if (!waited) return;
  unsigned done = gBuffersDone.load();
  while (std::chrono::steady_clock::now() < until && playing() && gBuffersDone.load() - done < 2)
    std::this_thread::sleep_for(1ms);
}

}  // namespace

void ToneOpen() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gState != Closed) return;
  gState = Opening;
  gClosing.store(false);
  gReopen = false;
  ResetQueue();
  if (unsigned hz = gWantHz.load()) Push(hz);
  // The keeper, and the audio thread it starts, take no signals: the
  // program's handlers run on its main thread.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  try {
    gKeeper = std::thread(Keeper);
  } catch (...) {
    gState = Dead;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void ToneStart(unsigned hz) {
  if (hz < LowestHz) return;
  std::lock_guard<std::mutex> lock(gLock);
  gWantHz.store(hz, std::memory_order_release);
  gLastSoundNs = NowNs();
  if (Queuing()) Push(hz);
}

void TonePlay(unsigned hz, unsigned ms) {
  if (hz < LowestHz || ms == 0) return;
  std::lock_guard<std::mutex> lock(gLock);
  gLastSoundNs = NowNs() + int64_t{ms} * 1'000'000;
  if (Queuing()) Push(hz, false, ms);
}

void ToneStop() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gWantHz.exchange(0, std::memory_order_acq_rel)) gLastSoundNs = NowNs();
  if (Queuing()) Push(0);
}

void ToneBeep() {
  std::lock_guard<std::mutex> lock(gLock);
  gLastSoundNs = NowNs();
  if (Queuing()) Push(0, true);
}

void ToneClose() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    gClosing.store(true);
  }
  gWake.notify_all();
  if (gKeeper.joinable()) gKeeper.join();
  std::unique_lock<std::mutex> lock(gLock);
  if (gState == Ready) {
    if (gWantHz.load()) Push(0);
    gWantHz.store(0);
    lock.unlock();
    Drain();
    lock.lock();
  }
  if (gDevice || gSdlUp) {
    QuietStderr quiet;
    if (gDevice) gSdl.CloseAudioDevice(gDevice);
    if (gSdlUp) gSdl.QuitSubSystem(SDL_INIT_AUDIO);
    if (gSdl.WasInit(SDL_INIT_EVERYTHING) == 0) gSdl.Quit();  // frees hints and the like
  }
  gDevice = 0;
  gSdlUp = false;
  gWantHz.store(0);
  gState = Closed;
  gClosing.store(false);
}

// For the tests: whether the device is open now.
bool ToneDeviceOpenForTest() {
  std::lock_guard<std::mutex> lock(gLock);
  return gDevice != 0;
}

namespace {

// A program that ends through exit() without ToneClose still joins the
// keeper and lets the device fade out; destroyed before the state above.
struct CloseAtExit {
  ~CloseAtExit() { ToneClose(); }
} gCloseAtExit;

}  // namespace
