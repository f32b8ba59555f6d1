// The ALSA device of the tone keeper. libasound is loaded with dlopen the
// first time a device is opened, by the keeper: linked in, it would be
// loaded before main() and cost every player its memory, sound or not.
// Only its headers are used here. Nothing is ever printed: libasound's
// messages go to a handler that drops them, and stderr points at /dev/null
// while a device opens or closes (plugins such as a sound server's client
// write there directly).
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "devices/terminal/tone_output.h"

namespace {

constexpr unsigned WantedRate = 48000;
// 20 ms at 48 kHz, two of them in the device: the latency of a tone.
constexpr snd_pcm_uframes_t WantedFrames = 960;
constexpr snd_pcm_uframes_t WantedBlocks = 2;
// A device is never more than this ahead of the clock: far more than any
// device holds, so only one that takes samples without playing them (such
// as ALSA's null device) is held back, instead of spinning. It is then let
// go on at half that lead, so that the keeper wakes twice a second, not
// for every block.
constexpr int64_t UntimedLeadNs = 1'000'000'000;

// The libasound functions this file calls, found in the loaded library.
struct AlsaLibrary {
  decltype(&snd_lib_error_set_handler) ErrorSetHandler;
  decltype(&snd_pcm_open) Open;
  decltype(&snd_pcm_close) Close;
  decltype(&snd_pcm_drain) Drain;
  decltype(&snd_pcm_writei) Writei;
  decltype(&snd_pcm_recover) Recover;
  decltype(&snd_pcm_hw_params_sizeof) HwParamsSizeof;
  decltype(&snd_pcm_hw_params_any) HwParamsAny;
  decltype(&snd_pcm_hw_params_set_access) SetAccess;
  decltype(&snd_pcm_hw_params_set_format) SetFormat;
  decltype(&snd_pcm_hw_params_set_channels_near) SetChannelsNear;
  decltype(&snd_pcm_hw_params_set_rate_near) SetRateNear;
  decltype(&snd_pcm_hw_params_set_period_size_near) SetPeriodSizeNear;
  decltype(&snd_pcm_hw_params_set_buffer_size_near) SetBufferSizeNear;
  decltype(&snd_pcm_hw_params) HwParams;
  decltype(&snd_pcm_hw_params_get_period_size) GetPeriodSize;
  decltype(&snd_pcm_hw_params_get_buffer_size) GetBufferSize;
  decltype(&snd_config_update_free_global) ConfigFree;
};

// Loaded once; the library stays, so a device left stuck in it at exit
// never finds it gone.
struct AlsaState {
  bool tried = false;
  bool loaded = false;
  AlsaLibrary lib{};
};

AlsaState& TheAlsa = *new AlsaState;

extern "C" void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Points stderr at /dev/null for its lifetime.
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

bool LoadAlsa(AlsaState& a) {
  if (a.tried) return a.loaded;
  a.tried = true;
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  AlsaLibrary& l = a.lib;
  a.loaded = Find(lib, "snd_lib_error_set_handler", l.ErrorSetHandler) && Find(lib, "snd_pcm_open", l.Open) &&
             Find(lib, "snd_pcm_close", l.Close) && Find(lib, "snd_pcm_drain", l.Drain) &&
             Find(lib, "snd_pcm_writei", l.Writei) && Find(lib, "snd_pcm_recover", l.Recover) &&
             Find(lib, "snd_pcm_hw_params_sizeof", l.HwParamsSizeof) &&
             Find(lib, "snd_pcm_hw_params_any", l.HwParamsAny) &&
             Find(lib, "snd_pcm_hw_params_set_access", l.SetAccess) &&
             Find(lib, "snd_pcm_hw_params_set_format", l.SetFormat) &&
             Find(lib, "snd_pcm_hw_params_set_channels_near", l.SetChannelsNear) &&
             Find(lib, "snd_pcm_hw_params_set_rate_near", l.SetRateNear) &&
             Find(lib, "snd_pcm_hw_params_set_period_size_near", l.SetPeriodSizeNear) &&
             Find(lib, "snd_pcm_hw_params_set_buffer_size_near", l.SetBufferSizeNear) &&
             Find(lib, "snd_pcm_hw_params", l.HwParams) &&
             Find(lib, "snd_pcm_hw_params_get_period_size", l.GetPeriodSize) &&
             Find(lib, "snd_pcm_hw_params_get_buffer_size", l.GetBufferSize) &&
             Find(lib, "snd_config_update_free_global", l.ConfigFree);
  if (!a.loaded) {
    dlclose(lib);  // not the library asked for: none of it was called
    return false;
  }
  l.ErrorSetHandler(NoAlsaMessage);
  return true;
}

// 16-bit samples at about 48 kHz, mono where the device allows, in blocks
// of about 20 ms.
bool SetUp(const AlsaLibrary& l, snd_pcm_t* pcm, ToneOutput& o) {
  // The parameters live on the stack, as snd_pcm_hw_params_alloca does it.
  alignas(16) unsigned char space[2048];
  if (l.HwParamsSizeof() > sizeof space) return false;
  auto* hw = reinterpret_cast<snd_pcm_hw_params_t*>(space);
  unsigned channels = 1, rate = WantedRate;
  snd_pcm_uframes_t period = WantedFrames, buffer = WantedFrames * WantedBlocks;
  if (l.HwParamsAny(pcm, hw) < 0 || l.SetAccess(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      l.SetFormat(pcm, hw, SND_PCM_FORMAT_S16) < 0 || l.SetChannelsNear(pcm, hw, &channels) < 0 ||
      l.SetRateNear(pcm, hw, &rate, nullptr) < 0 || l.SetPeriodSizeNear(pcm, hw, &period, nullptr) < 0 ||
      l.SetBufferSizeNear(pcm, hw, &buffer) < 0 || l.HwParams(pcm, hw) < 0 ||
      l.GetPeriodSize(hw, &period, nullptr) < 0 || l.GetBufferSize(hw, &buffer) < 0)
    return false;
  if (channels < 1 || channels > 8 || rate < 8000 || rate > 192000 || period < 16 || period > 65536 ||
      buffer < period)
    return false;
  o.channels = static_cast<int>(channels);
  o.rate = static_cast<int>(rate);
  o.frames = static_cast<int>(period);
  o.bufferFrames = static_cast<int>(buffer);
  return true;
}

}  // namespace

bool AlsaOpen(ToneOutput& o, const char* name) {
  QuietStderr quiet;
  AlsaState& a = TheAlsa;
  if (!LoadAlsa(a)) return false;
  snd_pcm_t* pcm = nullptr;
  if (a.lib.Open(&pcm, name, SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  if (!SetUp(a.lib, pcm, o)) {
    a.lib.Close(pcm);
    return false;
  }
  o.pcm = pcm;
  o.file = -1;
  o.startNs = ToneNowNs();
  o.written = 0;
  return true;
}

bool AlsaWrite(ToneOutput& o, const int16_t* samples) {
  const AlsaLibrary& l = TheAlsa.lib;
  auto* pcm = static_cast<snd_pcm_t*>(o.pcm);
  snd_pcm_uframes_t left = static_cast<snd_pcm_uframes_t>(o.frames);
  while (left > 0) {
    snd_pcm_sframes_t n = l.Writei(pcm, samples, left);
    if (n == 0) return false;  // a blocking write that takes nothing
    if (n < 0) {
      // An underrun (the keeper was held up) or a suspend: it plays on from
      // an empty buffer, and the pace starts again. Anything else: the
      // device is gone.
      if (l.Recover(pcm, static_cast<int>(n), 1) < 0) return false;
      o.startNs = ToneNowNs();
      o.written = 0;
      continue;
    }
    samples += n * o.channels;
    left -= static_cast<snd_pcm_uframes_t>(n);
    o.written += n;
  }
  if (OutputAheadNs(o) > UntimedLeadNs) PaceOutput(o, UntimedLeadNs / 2);
  return true;
}

void AlsaClose(ToneOutput& o, bool drain) {
  QuietStderr quiet;
  const AlsaLibrary& l = TheAlsa.lib;
  auto* pcm = static_cast<snd_pcm_t*>(o.pcm);
  if (drain) l.Drain(pcm);
  l.Close(pcm);
  o.pcm = nullptr;
}

void AlsaForget() {
  if (TheAlsa.loaded) TheAlsa.lib.ConfigFree();
}
