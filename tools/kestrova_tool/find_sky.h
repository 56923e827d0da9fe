// The sky columns of find's table on FITS camera frames: ra and dec of each
// row (ICRS degrees, 6 decimals; a mover's Reference place) from the
// Reference's world coordinate system (its header's, or with --solve the
// plate solved from its stars), and with --orbits FILE the known
// minor planet whose places fit the row (its designation, or "-"), with the
// bodies of the field and the orbits file's summary on standard error.
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/command_line.h"
#include "tools/kestrova_tool/find_changes.h"
#include "tools/kestrova_tool/frame_sky.h"

// The two frames' raw header cards and size.
struct FindSkyFrames {
  std::string reference_cards, source_cards;  // FITS header cards, 80 characters each
  std::string reference_path;                 // for messages
  int width = 0, height = 0;                  // the Reference, pixels
  std::vector<CameraStar> reference_stars;    // the Reference's stars, upright pixels from 0 (for --solve)
};

// Appends the columns to `table` (change_table's text for `changes`, in the
// file's pixels from 0) and the notes to `notes`. Without a system (in the
// header, or solved) the table is left as it is, with a note; false with a
// message when --solve finds no solution or --orbits or --site cannot be
// served (no system, no time, a bad file).
bool add_sky_columns(const ParsedCommand& command, const FindSkyFrames& frames,
                     const std::vector<Change>& changes, std::string* table, std::string* notes,
                     std::string* error);
