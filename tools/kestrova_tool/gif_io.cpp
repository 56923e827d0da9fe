// Animated GIF through giflib, built in memory: a GIF89a screen with one
// 256-entry palette, the NETSCAPE2.0 application extension with a loop
// count of 0 (for ever), then each frame with a graphics control extension
// carrying its delay.
#include <gif_lib.h>

#include <cstring>

#include "tools/kestrova_tool/pictures.h"

namespace {

int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

bool put_loop_extension(GifFileType* gif) {
  static const char application[] = "NETSCAPE2.0";
  static const unsigned char loop_for_ever[3] = {1, 0, 0};  // sub-block 1, loop count 0
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, application) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop_for_ever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool put_frame(GifFileType* gif, int width, int height, const Bytes& frame, int delay_cs) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delay_cs;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
    return false;
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK) return false;
  Bytes line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::memcpy(line.data(), frame.data() + static_cast<size_t>(y) * width, width);
    if (EGifPutLine(gif, line.data(), width) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

bool encode_gif(int width, int height, const std::vector<Bytes>& frames, const uint8_t (*palette)[3],
                int delay_cs, Bytes* out, std::string* error) {
  out->clear();
  int code = 0;
  GifFileType* gif = EGifOpen(out, append_bytes, &code);
  if (!gif) {
    *error = std::string("cannot build the GIF file: ") + GifErrorString(code);
    return false;
  }
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(gif, true);
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK && put_loop_extension(gif);
  for (size_t i = 0; ok && i < frames.size(); ++i) ok = put_frame(gif, width, height, frames[i], delay_cs);
  if (!ok) code = gif->Error;
  int close_code = 0;
  if (EGifCloseFile(gif, &close_code) != GIF_OK && ok) {
    ok = false;
    code = close_code;
  }
  GifFreeMapObject(map);
  if (!ok) *error = std::string("cannot build the GIF file: ") + GifErrorString(code);
  return ok;
}
