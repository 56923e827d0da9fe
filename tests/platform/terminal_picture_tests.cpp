// Pictures of the graphics screen: the 4:3 fit, the hash under which a
// screen that comes back is found again, the detection of the form from
// the environment and the terminal's answers, and every form through the
// one interface.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_kitty.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"

namespace {

TEST(TerminalPicture, FitKeepsFourToThreeInsideTheTerminal) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    PictureForm form;
    PictureFit fit;
  };
  const std::vector<Case> cases = {
      {100, 30, 10, 20, PictureForm::Blocks, {80, 30}},  // height decides
      {80, 25, 10, 20, PictureForm::Blocks, {67, 25}},
      {40, 50, 10, 20, PictureForm::Blocks, {40, 15}},  // width decides
      {100, 31, 10, 20, PictureForm::Sixel, {80, 30}},  // the last row stays free
      {200, 61, 8, 16, PictureForm::Kitty, {160, 60}},
      {120, 40, 9, 18, PictureForm::Sixel, {104, 39}},
  };
  for (const Case& c : cases) {
    PictureFit fit = picture_fit(c.columns, c.rows, c.cell_width, c.cell_height, c.form);
    EXPECT_EQ(fit.columns, c.fit.columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(fit.rows, c.fit.rows) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalPicture, HashTellsChangedPixelsAndShapesApart) {
  std::vector<uint32_t> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t((i * 7) % 251) * 0x010101;
  std::vector<uint32_t> changed = pixels;
  changed[100] ^= 1;
  EXPECT_EQ(picture_hash(pixels.data(), 64, 48), picture_hash(std::vector<uint32_t>(pixels).data(), 64, 48));
  EXPECT_NE(picture_hash(changed.data(), 64, 48), picture_hash(pixels.data(), 64, 48));
  EXPECT_NE(picture_hash(pixels.data(), 64, 48), picture_hash(pixels.data(), 48, 64));
}

TEST(TerminalPicture, DetectionFollowsTheTableOfForms) {
  struct Case {
    const char* name;
    PictureEnvironment environment;
    bool sixel;        // the device attributes hold 4
    PictureForm form;  // detected
  };
  const std::vector<Case> cases = {
      {"a plain terminal", {"TERM=xterm-256color"}, false, PictureForm::Blocks},
      {"nothing known", {}, false, PictureForm::Blocks},
      {"a terminal that shows sixels", {"TERM=xterm"}, true, PictureForm::Sixel},
      {"kitty by its window", {"TERM=xterm-256color", "KITTY_WINDOW_ID=3"}, false, PictureForm::Kitty},
      {"kitty by its TERM", {"TERM=xterm-kitty"}, false, PictureForm::Kitty},
      {"kitty is preferred to sixels", {"KITTY_WINDOW_ID=1"}, true, PictureForm::Kitty},
      {"inside tmux, blocks though it shows sixels",
       {"TMUX=/tmp/tmux-0/default,1,0"},
       true,
       PictureForm::Blocks},
      {"inside tmux in kitty", {"KITTY_WINDOW_ID=1", "TMUX=/tmp/t,1,0"}, false, PictureForm::Blocks},
      {"a name that only begins alike", {"KITTY_WINDOW_IDS=1", "TMUXX=1"}, false, PictureForm::Blocks},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers{};
    answers.sixel = c.sixel;
    EXPECT_EQ(int(detect_picture_form(c.environment, answers)), int(c.form)) << c.name;
  }
}

TEST(TerminalPicture, TheTableHoldsEachFormOnceBlocksLast) {
  std::set<int> forms;
  std::set<std::string> names;
  for (int i = 0; i < PICTURE_FORM_COUNT; i++) {
    forms.insert(int(PICTURE_FORMS[i]->form));
    names.insert(PICTURE_FORMS[i]->name);
    EXPECT_EQ(&picture_form_ops(PICTURE_FORMS[i]->form), PICTURE_FORMS[i]);
  }
  EXPECT_EQ(int(forms.size()), PICTURE_FORM_COUNT);
  EXPECT_EQ(int(names.size()), PICTURE_FORM_COUNT);
  EXPECT_EQ(PICTURE_FORMS[PICTURE_FORM_COUNT - 1], &BLOCK_FORM) << "the form every terminal shows comes last";
}

// Each form through the interface: a picture is sent, the same one again
// costs nothing, a forgotten terminal gets it again, and remove and reset
// leave nothing of it behind.
TEST(TerminalPicture, EveryFormDrawsForgetsRemovesAndResets) {
  std::vector<uint32_t> screen(640 * 350, 0x000000), changed;
  for (size_t i = 0; i < screen.size(); i++) screen[i] = uint32_t(i % 640 / 40) * 0x111111;
  changed = screen;
  for (int y = 100; y < 110; y++)
    for (int x = 300; x < 310; x++) changed[size_t(y) * 640 + x] = 0xFFFFFF;
  for (int i = 0; i < PICTURE_FORM_COUNT; i++) {
    const PictureFormOps& form = *PICTURE_FORMS[i];
    SCOPED_TRACE(form.name);
    form.setup({100, 30, 10, 20, ColourDepth::Direct});
    std::string whole, again, update, forgotten, removed, reset;
    form.draw(screen, 640, 350, whole);
    form.draw(screen, 640, 350, again);
    EXPECT_GT(whole.size(), 1000u);
    EXPECT_EQ(again, "");
    form.draw(changed, 640, 350, update);
    EXPECT_GT(update.size(), 0u);
    EXPECT_LT(update.size() * 4, whole.size()) << "only what changed";
    form.forget();
    form.draw(changed, 640, 350, forgotten);
    EXPECT_GT(forgotten.size(), 0u) << "shown again on a cleared terminal";
    form.remove(removed);
    form.reset(reset);
    if (form.form == PictureForm::Kitty) {
      EXPECT_EQ(removed.rfind("\033_Ga=d,d=i,", 0), 0u) << "its placement goes";
      EXPECT_EQ(reset, KITTY_FREE_ALL);
    } else {
      EXPECT_EQ(removed + reset, "") << "clearing the cells takes the picture off";
    }
  }
}

}  // namespace
