// Sixel and kitty pictures of the terminal front end: what changed, the
// sixel scale and colours, sixel pictures read back as a terminal would
// paint them, and kitty images sent once and shown again by id.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_kitty.h"
#include "platform/frontends/terminal/lib/terminal_pixels.h"
#include "platform/frontends/terminal/lib/terminal_sixel.h"
#include "tests/support/sixel_canvas.h"

namespace {

constexpr int CELL_W = 10, CELL_H = 20;

// A picture of one colour with rectangles of others.
struct Picture {
  int width, height;             // pixels
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  Picture(int w, int h, uint32_t colour) : width(w), height(h), pixels(size_t(w) * h, colour) {}
  Picture& fill(int x, int y, int w, int h, uint32_t colour) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) pixels[size_t(j) * width + i] = colour;
    return *this;
  }
};

// The picture scaled up as the terminal should show it, in percent colours.
std::vector<uint32_t> expected_canvas(const Picture& picture, int scale) {
  std::vector<uint32_t> out(size_t(picture.width) * scale * picture.height * scale);
  for (int y = 0; y < picture.height * scale; y++)
    for (int x = 0; x < picture.width * scale; x++)
      out[size_t(y) * picture.width * scale + x] =
          percent(picture.pixels[size_t(y / scale) * picture.width + x / scale]);
  return out;
}

std::vector<SourceSpan> spans(std::initializer_list<SourceSpan> list) {
  return list;
}

TEST(TerminalPixels, ChangedStepsMergeIntoRectangles) {
  const std::vector<SourceSpan> columns = spans({{0, 3}, {4, 7}, {8, 11}, {12, 15}});
  const std::vector<SourceSpan> rows = spans({{0, 3}, {4, 7}, {8, 11}});
  struct Case {
    const char* name;               // what changed
    std::vector<PixelRect> filled;  // rectangles of pixels changed
    std::vector<PixelRect> rects;   // grid steps sent again
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one pixel", {{5, 9, 1, 1}}, {{1, 2, 1, 1}}},
      {"a block over four steps", {{3, 3, 2, 2}}, {{0, 0, 2, 2}}},
      {"a column of three steps", {{13, 0, 1, 12}}, {{3, 0, 1, 3}}},
      {"two apart on one row", {{0, 0, 1, 1}, {15, 0, 1, 1}}, {{0, 0, 1, 1}, {3, 0, 1, 1}}},
      {"an L: the runs differ, so two rectangles",
       {{0, 0, 1, 8}, {0, 7, 8, 1}},
       {{0, 0, 1, 1}, {0, 1, 2, 1}}},
      {"everything", {{0, 0, 16, 12}}, {{0, 0, 4, 3}}},
  };
  for (const Case& c : cases) {
    Picture before(16, 12, 0x000000), after(16, 12, 0x000000);
    for (const PixelRect& r : c.filled) after.fill(r.x, r.y, r.width, r.height, 0xFFFFFF);
    EXPECT_EQ(changed_rects(before.pixels.data(), after.pixels.data(), 16, columns, rows), c.rects) << c.name;
  }
}

TEST(TerminalPixels, SixelScaleIsWholeAndKeepsTheScreenFourByThree) {
  struct Case {
    int width, height, area_width, area_height;  // screen and terminal pixels
    int output_width, output_height;             // the sixel picture
  };
  const Case cases[] = {
      {640, 480, 1000, 580, 640, 480},                  // VGA at 100 x 30 cells of 10 x 20
      {640, 480, 1400, 1000, 1280, 960},                // room for twice
      {640, 480, 1279, 1000, 640, 480},                 // one pixel short of twice
      {320, 200, 1000, 580, 640, 480},                  // 256 colours: twice across, rows repeated to 4:3
      {320, 200, 1400, 1000, 1280, 960},                // four times across
      {640, 350, 1000, 580, 640, 480},                  // EGA's tall pixels
      {720, 348, 1000, 580, 720, 540},                  // Hercules
      {640, 480, 800, 460, 613, 459},                   // 80 x 24 cells: too small even for the screen itself
      {640, 480, 99999 * 100, 99999 * 29, 5120, 3840},  // a cell size that cannot be: the largest scale
  };
  for (const Case& c : cases) {
    SixelScale s = sixel_scale(c.width, c.height, c.area_width, c.area_height);
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                       std::to_string(c.area_width) + "x" + std::to_string(c.area_height);
    EXPECT_EQ(s.width, c.output_width) << name;
    EXPECT_EQ(s.height, c.output_height) << name;
    EXPECT_EQ(s.source_width, c.width) << name;
    EXPECT_EQ(s.source_height, c.height) << name;
  }
}

TEST(TerminalPixels, RepeatedRowsKeepEveryRowOfTheScreen) {
  // EGA's 350 rows shown as 480: each shows at least once, none more than
  // twice. Each row carries its number in binary in its first nine pixels.
  Picture picture(640, 350, 0);
  for (int y = 0; y < 350; y++)
    for (int bit = 0; bit < 9; bit++)
      if (y >> bit & 1) picture.fill(bit, y, 1, 1, 0xFFFFFF);
  SixelPicture pictures{};
  sixel_setup(pictures, 100, 30, CELL_W, CELL_H);
  std::string out;
  sixel_draw(pictures, picture.pixels, 640, 350, out);
  SixelCanvas canvas(640, 580);
  canvas.paint(out);
  std::vector<int> shown(350, 0);
  for (int y = 0; y < 480; y++) {
    int row = 0;
    for (int bit = 0; bit < 9; bit++)
      row |= (canvas.pixels[size_t(y) * 640 + size_t(bit)] == percent(0xFFFFFF)) << bit;
    ASSERT_LT(row, 350);
    shown[size_t(row)]++;
  }
  for (int row = 0; row < 350; row++) {
    EXPECT_GE(shown[size_t(row)], 1) << row;
    EXPECT_LE(shown[size_t(row)], 2) << row;
  }
  EXPECT_EQ(canvas.pixels[size_t(480) * 640], 0xDEADBEu);  // nothing below the picture
}

TEST(TerminalPixels, IndexingKeepsTheScreensOwnColoursAtTheirIndex) {
  Picture picture(64, 2, 0x000000);
  for (int x = 0; x < 64; x++) picture.pixels[64 + size_t(x)] = uint32_t(x % 16) * 0x111111;  // sixteen greys
  IndexedPicture indexed{};
  index_picture(picture.pixels.data(), 64, 2, indexed);
  ASSERT_EQ(indexed.palette.size(), 16u);
  for (size_t i = 0; i < 128; i++) EXPECT_EQ(indexed.palette[indexed.index[i]], picture.pixels[i]);
  EXPECT_EQ(indexed.palette[0], 0x000000u);  // in order of first use
  EXPECT_EQ(indexed.palette[1], 0x111111u);
  // The next picture, in other colours first, keeps each known colour's index.
  Picture next(4, 1, 0xFF0000);
  next.pixels = {0xFF0000, 0x222222, 0x000000, 0x00FF00};
  index_picture(next.pixels.data(), 4, 1, indexed);
  EXPECT_EQ(indexed.index, (std::vector<uint8_t>{16, 2, 0, 17}));
  // One needing more room than is left starts a new palette.
  Picture many(256, 1, 0);
  for (size_t x = 0; x < 256; x++) many.pixels[x] = 0x010000 * uint32_t(x) + 0x7F;
  index_picture(many.pixels.data(), 256, 1, indexed);
  ASSERT_EQ(indexed.palette.size(), 256u);
  for (size_t x = 0; x < 256; x++) EXPECT_EQ(indexed.index[x], x);
}

TEST(TerminalPixels, SixelPictureReadsBackAsTheScreenAtItsScale) {
  // Scale 2 fits: 40 x 30 pixels on 10 x 5 cells of 10 x 20 (one row kept free).
  Picture picture(40, 30, 0x0000AA);
  picture.fill(3, 2, 7, 5, 0xFFFF55).fill(20, 10, 1, 19, 0x55FF55).fill(0, 29, 40, 1, 0xAA0000);
  SixelPicture pictures{};
  sixel_setup(pictures, 10, 5, CELL_W, CELL_H);
  std::string out;
  sixel_draw(pictures, picture.pixels, 40, 30, out);
  SixelCanvas canvas(80, 60);
  canvas.paint(out);
  EXPECT_EQ(canvas.images, 1);
  EXPECT_EQ(canvas.pixels, expected_canvas(picture, 2));
  EXPECT_EQ(out.find("\033P"), out.find("\033[1;1H") + 6);  // from the top-left cell
}

TEST(TerminalPixels, SixelSendsOnlyThePixelsThatChangedInOneImage) {
  Picture first(40, 30, 0x000000);
  for (uint32_t& pixel : first.pixels) pixel = uint32_t(std::rand() % 3) * 0x555555;  // a noisy field
  first.fill(10, 10, 4, 4, 0xFFFFFF);
  SixelPicture pictures{};
  sixel_setup(pictures, 10, 5, CELL_W, CELL_H);
  std::string whole, change, same;
  sixel_draw(pictures, first.pixels, 40, 30, whole);
  SixelCanvas canvas(80, 60);
  canvas.paint(whole);
  Picture second = first;
  second.fill(10, 10, 4, 4, 0x555555).fill(31, 25, 2, 2, 0xFF5555);  // the mark moved
  sixel_draw(pictures, second.pixels, 40, 30, change);
  canvas.paint(change);
  EXPECT_EQ(canvas.pixels, expected_canvas(second, 2));
  EXPECT_EQ(canvas.images, 2);  // one image for both changes, its colours defined once
  EXPECT_EQ(change.find("\033[2;3H\033P"), 0u) << "from the cell of the first pixel that changed";
  EXPECT_LT(change.size() * 4, whole.size());
  for (const char* colour : {"#0;2;", "#1;2;", "#2;2;"})  // black, grey, white
    EXPECT_LE(change.find(colour), change.rfind(colour)) << colour;
  sixel_draw(pictures, second.pixels, 40, 30, same);
  EXPECT_EQ(same, "");
}

TEST(TerminalPixels, SixelTerminalAlwaysShowsThePictureDrawnLast) {
  Picture reference(40, 30, 0), source(40, 30, 0);
  for (size_t i = 0; i < reference.pixels.size(); i++) {
    reference.pixels[i] = uint32_t(std::rand() % 16) * 0x111111;
    source.pixels[i] = uint32_t(std::rand() % 16) * 0x111111;
  }
  std::vector<Picture> sequence = {reference, source, reference, source};
  for (int step = 0; step < 8; step++) {  // cross-hair moves and readouts on the Reference
    Picture marked = reference;
    marked.fill(3 + step * 4, 2 + step * 3, 3, 3, 0xFF5555).fill(0, step % 4 * 6, 12, 5, 0xFFFFFF);
    sequence.push_back(marked);
  }
  sequence.push_back(reference);
  SixelPicture pictures{};
  sixel_setup(pictures, 10, 5, CELL_W, CELL_H);
  SixelCanvas canvas(80, 60);
  for (size_t i = 0; i < sequence.size(); i++) {
    std::string out;
    sixel_draw(pictures, sequence[i].pixels, 40, 30, out);
    canvas.paint(out);
    ASSERT_EQ(canvas.pixels, expected_canvas(sequence[i], 2)) << "picture " << i;
  }
}

TEST(TerminalPixels, SixelBlinkingMakesEachWayOnce) {
  Picture reference(40, 30, 0), source(40, 30, 0);
  reference.fill(5, 5, 20, 10, 0xFFFFFF);
  source.fill(8, 6, 20, 10, 0xAAAAAA);
  SixelPicture pictures{};
  sixel_setup(pictures, 10, 5, CELL_W, CELL_H);
  std::vector<std::string> sent;
  for (int i = 0; i < 7; i++) {
    sent.emplace_back();
    sixel_draw(pictures, (i % 2 ? source : reference).pixels, 40, 30, sent.back());
  }
  EXPECT_EQ(pictures.encodes, 3);  // the first picture, then each way once
  for (int i = 3; i < 7; i++) EXPECT_EQ(sent[size_t(i)], sent[size_t(i - 2)]) << i;
  EXPECT_NE(sent[1], sent[2]);
}

// What one picture costs in kitty commands.
struct KittyRun {
  KittyPicture pictures{};  // the front end's side
  KittyRun() { kitty_setup(pictures, 100, 30, CELL_W, CELL_H); }
  std::string draw(const Picture& picture) {
    std::string out;
    kitty_draw(pictures, picture.pixels, picture.width, picture.height, out);
    return out;
  }
};

bool has(const std::string& bytes, const char* part) {
  return bytes.find(part) != std::string::npos;
}

TEST(TerminalPixels, KittySendsEachPictureOnceAndShowsItAgainById) {
  Picture reference(640, 480, 0x000000), source(640, 480, 0x000000);
  for (int i = 0; i < 640 * 480; i++) {
    reference.pixels[size_t(i)] = uint32_t(std::rand() & 15) * 0x111111;
    source.pixels[size_t(i)] = uint32_t(std::rand() & 15) * 0x111111;
  }
  KittyRun run;
  std::string first = run.draw(reference);
  EXPECT_TRUE(has(first, "a=t,i=1,f=24,s=640,v=480")) << first.substr(0, 80);
  EXPECT_TRUE(has(first, "a=p,i=1,p=1,c=77,r=29"));
  std::string second = run.draw(source);
  EXPECT_TRUE(has(second, "a=t,i=2,"));
  EXPECT_TRUE(has(second, "a=p,i=2,"));
  EXPECT_TRUE(has(second, "a=d,d=i,i=1,"));  // the other page's placement goes, its data stays
  for (int blink = 0; blink < 4; blink++) {
    std::string back = run.draw(blink % 2 ? source : reference);
    EXPECT_FALSE(has(back, "a=t")) << blink;
    EXPECT_TRUE(has(back, blink % 2 ? "a=p,i=2," : "a=p,i=1,")) << blink;
    EXPECT_LT(back.size(), 2000u) << blink;
  }
  EXPECT_EQ(run.pictures.transmits, 2);
  EXPECT_EQ(run.pictures.placements, 6);
}

TEST(TerminalPixels, KittyPatchesASmallChangeIntoTheImageOnShow) {
  Picture picture(640, 480, 0x000000);
  picture.fill(100, 100, 300, 200, 0xAAAAAA);
  KittyRun run;
  std::string whole = run.draw(picture);
  Picture moved = picture;
  moved.fill(200, 150, 1, 20, 0xFF5555).fill(0, 0, 40, 8, 0xFFFFFF);  // a mark and a readout
  std::string patch = run.draw(moved);
  EXPECT_TRUE(has(patch, "a=f,r=1,i=1,x=192,y=144,s=16,v=32")) << patch.substr(0, 120);
  EXPECT_TRUE(has(patch, "a=f,r=1,i=1,x=0,y=0,s=48,v=16"));
  EXPECT_FALSE(has(patch, "a=t"));
  EXPECT_FALSE(has(patch, "a=p"));  // the placement shows the edited image
  EXPECT_LT(patch.size() * 4, whole.size());
  // The image now holds the new pixels: showing them again costs nothing,
  // and the old ones are sent anew.
  EXPECT_EQ(run.draw(moved), "");
  EXPECT_TRUE(has(run.draw(picture), "a=f,r=1,i=1,"));
}

// Keeps images and the placement as a kitty terminal does, from the
// commands it is sent: transfers in chunks, compressed RGB, frame patches,
// placements and deletions.
struct KittyTerminal {
  struct Image {
    int width = 0, height = 0;     // pixels
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  };
  std::map<long, Image> images;  // what the terminal holds, by image id
  long placed = 0;               // the image shown, 0 for none

  static std::map<std::string, long> keys_of(const std::string& text) {
    std::map<std::string, long> keys;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      std::string pair = text.substr(at, end - at);
      size_t equals = pair.find('=');
      std::string value = pair.substr(equals + 1);
      keys[pair.substr(0, equals)] = std::isdigit(uint8_t(value[0])) ? std::stol(value) : value[0];
      at = end + 1;
    }
    return keys;
  }

  static std::vector<uint8_t> unpack(const std::string& base64) {
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (char c : base64) {
      const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      if (c == '=') break;
      group = group << 6 | uint32_t(std::strchr(digits, c) - digits);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += char(group >> bits & 255);
      }
    }
    std::vector<uint8_t> rgb(1 << 22);
    uLongf size = uLongf(rgb.size());
    EXPECT_EQ(
        uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size())),
        Z_OK);
    rgb.resize(size);
    return rgb;
  }

  void run(const std::string& bytes) {
    std::map<std::string, long> command;
    std::string payload;
    for (size_t at = bytes.find("\033_G"); at != std::string::npos; at = bytes.find("\033_G", at + 1)) {
      size_t end = bytes.find("\033\\", at);
      std::string body = bytes.substr(at + 3, end - at - 3);
      size_t semicolon = body.find(';');
      std::map<std::string, long> keys = keys_of(body.substr(0, semicolon));
      if (payload.empty() && keys.count("a")) command = keys;
      if (semicolon != std::string::npos) payload += body.substr(semicolon + 1);
      if (keys.count("m") && keys["m"] == 1) continue;
      apply(command, payload);
      payload.clear();
      command.clear();
    }
  }

  void apply(std::map<std::string, long>& c, const std::string& payload) {
    long id = c["i"];
    switch (char(c["a"])) {
      case 't': {
        Image& image = images[id];
        image.width = int(c["s"]);
        image.height = int(c["v"]);
        image.pixels.assign(size_t(image.width) * image.height, 0);
        paint(image, 0, 0, image.width, image.height, payload);
        break;
      }
      case 'f':
        ASSERT_EQ(c["r"], 1);
        ASSERT_TRUE(images.count(id));
        paint(images[id], int(c["x"]), int(c["y"]), int(c["s"]), int(c["v"]), payload);
        break;
      case 'p':
        ASSERT_TRUE(images.count(id)) << "placed an image the terminal does not hold: " << id;
        placed = id;
        break;
      case 'd':
        if (char(c["d"]) == 'I') images.erase(id);
        if (placed == id || char(c["d"]) == 'A') placed = 0;
        if (char(c["d"]) == 'A') images.clear();
        break;
      default:
        FAIL() << "unknown action " << char(c["a"]);
    }
  }

  static void paint(Image& image, int x, int y, int w, int h, const std::string& payload) {
    std::vector<uint8_t> rgb = unpack(payload);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const uint8_t* p = &rgb[(size_t(j) * w + i) * 3];
        image.pixels[size_t(y + j) * image.width + x + i] = uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
      }
  }

  const std::vector<uint32_t>& shown() { return images[placed].pixels; }
};

TEST(TerminalPixels, KittyTerminalAlwaysShowsThePictureDrawnLast) {
  Picture reference(640, 480, 0x000000), source(640, 480, 0x000000);
  reference.fill(100, 100, 300, 200, 0x555555);
  source.fill(120, 90, 300, 200, 0xAAAAAA);
  std::vector<Picture> sequence = {reference, source, reference, source};
  Picture marked = reference;
  for (int step = 0; step < 6; step++) {  // cross-hair moves on the Reference
    marked = reference;
    marked.fill(200 + step * 7, 150 + step * 3, 5, 5, 0xFF5555).fill(0, step * 8, 60, 8, 0xFFFFFF);
    sequence.push_back(marked);
  }
  for (int i = 0; i < 6; i++)
    sequence.emplace_back(64 * (i + 1), 48, uint32_t(i) * 0x101010);  // new sizes, eviction
  sequence.push_back(reference);
  KittyRun run;
  KittyTerminal terminal;
  for (size_t i = 0; i < sequence.size(); i++) {
    terminal.run(run.draw(sequence[i]));
    ASSERT_EQ(terminal.shown(), sequence[i].pixels) << "picture " << i;
    EXPECT_LE(terminal.images.size(), size_t(PICTURE_CACHE_SIZE)) << "picture " << i;
  }
}

TEST(TerminalPixels, KittyFreesTheLeastRecentlyShownImageWhenFull) {
  KittyRun run;
  std::vector<Picture> pictures;
  for (int i = 0; i <= PICTURE_CACHE_SIZE; i++)
    pictures.emplace_back(64, 48, uint32_t(i) * 0x222222 + 0x111111);
  for (int i = 0; i < PICTURE_CACHE_SIZE; i++) run.draw(pictures[size_t(i)]);
  run.draw(pictures[0]);  // 1 is now the least recently shown
  std::string full = run.draw(pictures[PICTURE_CACHE_SIZE]);
  EXPECT_TRUE(has(full, "a=d,d=I,i=2,")) << full.substr(0, 200);
  EXPECT_TRUE(has(full, "a=t,i=5,"));
  EXPECT_FALSE(has(run.draw(pictures[0]), "a=t"));
  EXPECT_TRUE(has(run.draw(pictures[1]), "a=t,i=6,"));
}

TEST(TerminalPixels, KittyPlacesAgainAfterTheTerminalWasCleared) {
  KittyRun run;
  Picture picture(64, 48, 0x123456);
  run.draw(picture);
  std::string removed;
  kitty_remove(run.pictures, removed);
  EXPECT_EQ(removed, "\033_Ga=d,d=i,i=1,q=2\033\\");
  std::string again = run.draw(picture);
  EXPECT_FALSE(has(again, "a=t"));
  EXPECT_TRUE(has(again, "a=p,i=1,"));
}

}  // namespace
