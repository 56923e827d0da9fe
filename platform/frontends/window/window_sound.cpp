// The device is opened for each beep and closed again a little after the
// beep has played: an open device keeps a thread writing silence, which an
// idle program should not pay for. A host where the first opening fails
// has no sound, and it is not asked again. A beep while the last one is
// still playing is not queued, so a burst of "\a" stays one beep.
#include "platform/frontends/window/window_sound.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/pc_timer.h"

namespace {

// The tone: frequency, length, loudness (of 32767) and the ramp at each
// end that keeps it from clicking.
constexpr int BEEP_HZ = 880, BEEP_MS = 120, BEEP_LEVEL = 4000, BEEP_RAMP_MS = 5;
// How long the device keeps playing after the beep left the queue.
constexpr int DEVICE_LATENCY_MS = 250;

struct WindowSound {
  bool unavailable;              // there is no audio device to open
  SDL_AudioDeviceID device;      // 0 while closed
  std::vector<int16_t> samples;  // one beep at the device's rate
  uint64_t quiet_at_us;          // when the beep has surely left the device's buffers (monotonic_us)
};
WindowSound sound;

void make_tone(int rate) {
  int count = rate * BEEP_MS / 1000, ramp = rate * BEEP_RAMP_MS / 1000;
  int half_period = rate / (2 * BEEP_HZ);
  sound.samples.resize(size_t(count));
  for (int i = 0; i < count; i++) {
    int edge = i < count - i ? i : count - i;
    int level = edge < ramp ? BEEP_LEVEL * edge / ramp : BEEP_LEVEL;
    sound.samples[size_t(i)] = int16_t((i / half_period) % 2 ? -level : level);
  }
}

bool open_device() {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{}, got{};
  wanted.freq = 44100;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  sound.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (sound.device == 0) return false;
  make_tone(got.freq);
  return true;
}

}  // namespace

void sound_beep() {
  if (sound.unavailable || sound.device != 0) return;
  if (!open_device()) {
    sound.unavailable = true;
    return;
  }
  SDL_QueueAudio(sound.device, sound.samples.data(), Uint32(sound.samples.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(sound.device, 0);
  sound.quiet_at_us = monotonic_us() + uint64_t(BEEP_MS + DEVICE_LATENCY_MS) * 1000;
}

void sound_idle() {
  if (sound.device == 0 || monotonic_us() < sound.quiet_at_us || SDL_GetQueuedAudioSize(sound.device) > 0)
    return;
  sound_close();
}

void sound_close() {
  if (sound.device) SDL_CloseAudioDevice(sound.device);
  sound.device = 0;
}
