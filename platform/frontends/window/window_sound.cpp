// The tone is made once the device's rate is known; a beep while the last
// one is still playing is not queued, so a burst of "\a" stays one beep.
#include "platform/frontends/window/window_sound.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace {

// The tone: frequency, length, loudness (of 32767) and the ramp at each
// end that keeps it from clicking.
constexpr int BEEP_HZ = 880, BEEP_MS = 120, BEEP_LEVEL = 4000, BEEP_RAMP_MS = 5;

struct WindowSound {
  bool tried;                    // the device was asked for once
  SDL_AudioDeviceID device;      // 0 when there is none
  std::vector<int16_t> samples;  // one beep at the device's rate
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

void open_device() {
  sound.tried = true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec wanted{}, got{};
  wanted.freq = 44100;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  sound.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (sound.device == 0) return;
  make_tone(got.freq);
  SDL_PauseAudioDevice(sound.device, 0);
}

}  // namespace

void sound_beep() {
  if (!sound.tried) open_device();
  if (sound.device == 0 || SDL_GetQueuedAudioSize(sound.device) > 0) return;
  SDL_QueueAudio(sound.device, sound.samples.data(), Uint32(sound.samples.size() * sizeof(int16_t)));
}

void sound_close() {
  if (sound.device) SDL_CloseAudioDevice(sound.device);
  sound.device = 0;
}
