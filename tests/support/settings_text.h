// Every setting as one line of text, to compare whole sets of settings.
#pragma once
#include <sstream>
#include <string>

#include "core/settings.h"

inline std::string settings_text() {
  std::ostringstream out;
  out << Path << "|" << File_filter << "|" << Contrast_background << " " << Contrast_range << " " << Image
      << " " << Auto_contrast << " " << Smoothing << " " << Negative << " " << Blink_delay << " " << Back1
      << " " << Range1 << " " << Back2 << " " << Range2 << " " << Video_card << " " << Mono_video;
  return out.str();
}
