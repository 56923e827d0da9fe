// Catalogue stars with magnitudes from the star tables of the Tycho-2
// index files the plate solver uses (Debian's astrometry-data-tycho2-*
// packages): each file's kdtree_data_stars holds three 32-bit integers a
// star in the byte order its ENDIAN card names, kdtree_range_stars the
// minimum, maximum and scale that make them unit vectors (ICRS, epoch
// J2000), and MAG_VT each star's Tycho VT magnitude as a FITS real. A star
// kept in several files is taken once. Every size a file gives is checked
// against the file before it is read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kestrova_tool/known_objects.h"

// A star of the catalogue.
struct CatalogueStar {
  double ra_deg = 0, dec_deg = 0;  // ICRS, J2000
  double mag = 0;                  // Tycho VT
};

// Index files read from one folder at most.
constexpr int MOST_INDEX_FILES = 64;
// Header-and-data units of an index file looked through at most.
constexpr int MOST_INDEX_UNITS = 64;
// Stars of one index file at most (Tycho-2 has 2.5 million).
constexpr long long MOST_INDEX_STARS = 10000000;

// Where an index file's bytes come from: its size, and a read of `count`
// bytes at `offset` into `out` (false when they cannot be read).
struct IndexBytes {
  uint64_t size = 0;                                                          // bytes of the file
  std::function<bool(uint64_t offset, size_t count, std::string* out)> read;  // a piece of them
};

// The stars of one index file within `field`, appended to `stars`; false
// with the reason when the file has no star table of this kind or it is damaged.
bool index_file_stars(const IndexBytes& file, const SkyCircle& field, std::vector<CatalogueStar>* stars,
                      std::string* error);
// The stars within `field` of every index-tycho2-*.fits of `index_folder`,
// each once; false with a message naming the package when the folder holds
// none. `notes` gets a line for each file that could not be read.
bool catalogue_stars_in(const std::string& index_folder, const SkyCircle& field,
                        std::vector<CatalogueStar>* stars, std::string* notes, std::string* error);
