// Tests of the orbits readers: MPCORB lines by their columns (plain and
// gzip'ed, with a header and damaged lines), the JSON list of the
// planetarium data (the installed one where present, and small lists with
// damaged rows), packed epochs, and the messages for files that hold no
// bodies or are damaged as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/kestrova_tool/orbit_files.h"

namespace {

// Two bodies as MPCORB lines, columns as the format lays them out.
const char* const CERES =
    "00001    3.34  0.15 K2555 188.70269   73.27343   80.25221   10.58780  0.0794013  0.21424651   2.7660512 "
    " 0 "
    "E2024-V47  7330 125 1801-2024 0.80 M-v 30k MPCLINUX   0000 (1) Ceres                   20241101";
const char* const AB12 =
    "K21A12B 18.10  0.15 K2555  12.34567  300.10000   45.60000    7.89000  0.2345678  0.30000000   2.2000000 "
    " 0 "
    "E2024-V47  7330 125 1801-2024 0.80 M-v 30k MPCLINUX   0000 2021 AB12                   20241101";

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, text.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A gzip member of `count` zero digits, made a block at a time.
Bytes gzip_of_zeros(size_t count) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block(1 << 20, '0');
  Bytes out, chunk(1 << 16);
  for (size_t done = 0; done < count; done += block.size()) {
    z.next_in = reinterpret_cast<Bytef*>(block.data());
    z.avail_in = static_cast<uInt>(block.size());
    int flush = done + block.size() >= count ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// An MPCORB file: a header closed by dashes, the two bodies, a blank line and damaged lines.
std::string mpcorb_text() {
  std::string damaged_e = CERES;
  damaged_e.replace(70, 9, "0.07x4013");
  std::string unnamed = "A0345  " + std::string(CERES).substr(7, 133);  // no readable name in columns 167-194
  return std::string("MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\n\nDes'n     H     G   Epoch     M\n") +
         "----------------------------------------------------\n" + CERES + "\n\n" + damaged_e + "\r\n" +
         AB12 + "\r\n" + unnamed + "\n" + std::string(CERES).substr(0, 90) + "\n";
}

TEST(OrbitFiles, MpcorbLinesAreReadByTheirColumns) {
  // Given the MPCORB text, plain, gzip'ed, and as two gzip members one after another
  std::string text = mpcorb_text();
  Bytes twice = gzip(text.substr(0, 400));
  Bytes rest = gzip(text.substr(400));
  twice.insert(twice.end(), rest.begin(), rest.end());
  for (const Bytes& file : {bytes_of(text), gzip(text), twice}) {
    // When it is read
    OrbitList list;
    std::string error;
    ASSERT_TRUE(parse_orbits(file, "MPCORB.DAT", &list, &error)) << error;
    // Then the bodies have their elements, and the two damaged lines are counted from the first (line 7)
    ASSERT_EQ(list.bodies.size(), 3u);
    const OrbitElements& ceres = list.bodies[0];
    EXPECT_EQ(ceres.designation, "(1) Ceres");
    EXPECT_DOUBLE_EQ(ceres.epoch_mjd_tt, 60800.0);  // K2555 is 2025 May 5
    EXPECT_DOUBLE_EQ(ceres.mean_anomaly_deg, 188.70269);
    EXPECT_DOUBLE_EQ(ceres.perihelion_arg_deg, 73.27343);
    EXPECT_DOUBLE_EQ(ceres.node_deg, 80.25221);
    EXPECT_DOUBLE_EQ(ceres.inclination_deg, 10.58780);
    EXPECT_DOUBLE_EQ(ceres.eccentricity, 0.0794013);
    EXPECT_DOUBLE_EQ(ceres.semi_major_au, 2.7660512);
    EXPECT_NEAR(ceres.perihelion_au, 2.7660512 * (1 - 0.0794013), 1e-12);
    EXPECT_DOUBLE_EQ(ceres.h_mag, 3.34);
    EXPECT_DOUBLE_EQ(ceres.g_slope, 0.15);
    EXPECT_EQ(list.bodies[1].designation, "2021 AB12");
    EXPECT_EQ(list.bodies[2].designation, "100345");  // a line without the readable name: unpacked
    EXPECT_EQ(list.damaged, 2u);
    EXPECT_EQ(list.first_damaged, 7u);
    EXPECT_EQ(orbits_summary("MPCORB.DAT", list),
              "MPCORB.DAT: 3 bodies; 2 damaged lines skipped (the first is line 7)");
  }
}

TEST(OrbitFiles, AFileOnTheHostIsReadPieceByPieceAsItsBytesAre) {
  // Given an MPCORB file of 1.6 MB (its lines cut by the reader's pieces), with damaged lines,
  // plain, gzip'ed, and gzip'ed but cut short
  std::string text = mpcorb_text(), long_line(3000, 'x');
  for (int n = 0; n < 7000; ++n) text += std::string(n % 1000 == 7 ? long_line : CERES) + "\n";
  text += AB12;  // the last line without its end
  char pattern[] = "/tmp/kestrova-orbits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  Bytes plain = bytes_of(text), packed = gzip(text), cut(packed.begin(), packed.begin() + packed.size() / 2);
  OrbitList expected;
  std::string error;
  ASSERT_TRUE(parse_orbits(plain, "MPCORB.DAT", &expected, &error)) << error;
  ASSERT_EQ(expected.bodies.size(), 3u + 7000u - 7u + 1u);
  EXPECT_EQ(expected.damaged, 2u + 7u);
  for (const Bytes* file : {&plain, &packed}) {
    std::string path = dir + "/MPCORB.DAT";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file->data(), 1, file->size(), out);
    std::fclose(out);
    // When it is read from the host
    OrbitList list;
    ASSERT_TRUE(read_orbits_file(path, &list, &error)) << error;
    // Then it gives what its bytes give
    EXPECT_EQ(list.bodies.size(), expected.bodies.size());
    EXPECT_EQ(list.damaged, expected.damaged);
    EXPECT_EQ(list.first_damaged, expected.first_damaged);
    EXPECT_EQ(list.bodies.back().designation, "2021 AB12");
    EXPECT_DOUBLE_EQ(list.bodies[5000].mean_anomaly_deg, 188.70269);
  }
  std::string path = dir + "/cut.gz";
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(cut.data(), 1, cut.size(), out);
  std::fclose(out);
  OrbitList list;
  EXPECT_FALSE(read_orbits_file(path, &list, &error));
  EXPECT_EQ(error, path + ": damaged or cut-short gzip data");
  std::filesystem::remove_all(dir);
}

TEST(OrbitFiles, TheInstalledJsonListIsRead) {
  const char* installed = "/usr/share/kstars/asteroids.dat";
  if (!std::filesystem::exists(installed)) GTEST_SKIP() << "kstars-data is not installed";
  OrbitList list;
  std::string error;
  ASSERT_TRUE(read_orbits_file(installed, &list, &error)) << error;
  EXPECT_EQ(list.bodies.size() + list.damaged, 7099u);
  EXPECT_GT(list.bodies.size(), 7000u);
  const OrbitElements& ceres = list.bodies[0];
  EXPECT_EQ(ceres.designation, "1 Ceres (A801 AA)");
  EXPECT_DOUBLE_EQ(ceres.epoch_mjd_tt, 59800);
  EXPECT_DOUBLE_EQ(ceres.eccentricity, .07863575691875528);
  EXPECT_DOUBLE_EQ(ceres.semi_major_au, 2.766619044655007);
  EXPECT_DOUBLE_EQ(ceres.inclination_deg, 10.58679512153367);
  EXPECT_DOUBLE_EQ(ceres.node_deg, 80.2664361119415);
  EXPECT_DOUBLE_EQ(ceres.perihelion_arg_deg, 73.53162522557164);
  EXPECT_DOUBLE_EQ(ceres.mean_anomaly_deg, 334.3271698971151);
  EXPECT_DOUBLE_EQ(ceres.h_mag, 3.33);
  EXPECT_DOUBLE_EQ(ceres.g_slope, 0.12);
}

TEST(OrbitFiles, DamagedJsonRowsAreSkippedAndCounted) {
  // Given a list whose second row lacks e, whose third has a word for a number, and whose fourth is short
  std::string json = R"J({"signature":{"v":[1,{"x":null}]},
    "fields":["full_name","H","G","epoch_mjd","e","a","q","i","om","w","ma"],
    "data":[["  433 Eros (A898 PA)","10.4",null,"59800",".2229","1.458","1.133","10.83","304.3","178.9","310.6"],
            ["bad e","10",null,"59800",null,"1.4","1.1","10","30","170","31"],
            ["bad a","10",null,"59800",".1","abc","1.1","10","30","170","31"],
            ["short","10"],
            ["hyperbolic","10",null,"59800","1.2","-5.0","1.0","10","30","170","3.1"]]})J";
  OrbitList list;
  std::string error;
  ASSERT_TRUE(parse_orbits(bytes_of(json), "asteroids.dat", &list, &error)) << error;
  ASSERT_EQ(list.bodies.size(), 2u);
  EXPECT_EQ(list.bodies[0].designation, "433 Eros (A898 PA)");
  EXPECT_DOUBLE_EQ(list.bodies[0].g_slope, 0.15);
  EXPECT_EQ(list.bodies[1].designation, "hyperbolic");
  EXPECT_DOUBLE_EQ(list.bodies[1].semi_major_au, -5.0);
  EXPECT_EQ(orbits_summary("asteroids.dat", list),
            "asteroids.dat: 2 bodies; 3 damaged rows skipped (the first is row 2)");
}

TEST(OrbitFiles, FilesThatHoldNoBodiesAreRefusedWithTheReason) {
  std::string deep = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}";
  std::string text = mpcorb_text();
  Bytes cut = gzip(text);
  cut.resize(cut.size() / 2);
  struct Case {
    Bytes file;          // the file's bytes
    const char* reason;  // what the message must say
  };
  const Case cases[] = {
      {bytes_of(""), "no orbital elements in MPCORB form"},
      {bytes_of("just some words\nand more\n"), "no orbital elements in MPCORB form"},
      {bytes_of(R"({"fields":["e"],"data":[["1"],)"), "damaged JSON list: expected '[' at byte 31"},
      {bytes_of(R"({"fields":["e"] "data":[]})"), "damaged JSON list: expected ','"},
      {bytes_of(R"({"data":[["1"]],"fields":["e"]})"), "\"data\" comes before its \"fields\""},
      {bytes_of(R"({"fields":["e"],"data":[["1",tru]]})"), "not a JSON value at byte 30"},
      {bytes_of(deep), "nesting too deep"},
      {bytes_of(R"({"fields":["e"],"data":[]})"), "no orbital elements in the JSON list"},
      {cut, "damaged or cut-short gzip data"},
  };
  for (const Case& c : cases) {
    OrbitList list;
    std::string error;
    EXPECT_FALSE(parse_orbits(c.file, "orbits.txt", &list, &error)) << c.reason;
    EXPECT_EQ(error.rfind("orbits.txt: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(OrbitFiles, AGzipBombStopsAtTheBound) {
  // Given a gzip'ed file that would grow past the bound
  Bytes bomb = gzip_of_zeros(MAX_ORBITS_BYTES + (size_t{1} << 20));
  OrbitList list;
  std::string error;
  EXPECT_FALSE(parse_orbits(bomb, "bomb.gz", &list, &error));
  EXPECT_NE(error.find("MB once uncompressed"), std::string::npos) << error;
  // and read from the host a piece at a time, likewise
  std::string path = "/tmp/kestrova-bomb-" + std::to_string(getpid()) + ".gz";
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bomb.data(), 1, bomb.size(), out);
  std::fclose(out);
  EXPECT_FALSE(read_orbits_file(path, &list, &error));
  EXPECT_EQ(error, path + ": more than 1024 MB once uncompressed");
  std::remove(path.c_str());
}

TEST(OrbitFiles, HostFilesThatAreNoOrbitsFileAreRefusedAtOnce) {
  // Given a folder, a FIFO nobody writes to, and a name that does not exist
  char pattern[] = "/tmp/kestrova-orbits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir, fifo, dir + "/missing.dat"}) {
    OrbitList list;
    std::string error;
    // Then each is refused with its name, without waiting
    EXPECT_FALSE(read_orbits_file(path, &list, &error)) << path;
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  }
  std::filesystem::remove_all(dir);
}

TEST(OrbitFiles, LinesWithoutTheReadableNameAreNamedByTheirPackedDesignation) {
  const std::pair<const char*, const char*> cases[] = {
      {"00433  ", "433"},     {"A0345  ", "100345"},    {"~0000  ", "620000"}, {"K07Tf8A", "2007 TA418"},
      {"J95X00A", "1995 XA"}, {"K21A12B", "2021 AB12"}, {"PLS2040", "PLS2040"}};
  for (const auto& [packed, name] : cases) {
    OrbitList list;
    std::string error;
    ASSERT_TRUE(parse_orbits(bytes_of(packed + std::string(CERES).substr(7, 133)), "NEA.txt", &list, &error))
        << error;
    EXPECT_EQ(list.bodies[0].designation, name) << packed;
  }
}

TEST(OrbitFiles, PackedEpochs) {
  struct Case {
    const char* packed;  // as MPCORB writes it
    double mjd;          // -1 for no epoch
  };
  const Case cases[] = {{"K2555", 60800}, {"J9611", 50083}, {"K24AV", 60614}, {"I9931", 14714}, {"K22D1", -1},
                        {"X2232", -1},    {"K223", -1},     {"K2230", -1},    {"K2a32", -1}};
  for (const Case& c : cases) {
    double mjd = 0;
    EXPECT_EQ(unpack_epoch(c.packed, &mjd), c.mjd >= 0) << c.packed;
    if (c.mjd >= 0) {
      EXPECT_DOUBLE_EQ(mjd, c.mjd) << c.packed;
    }
  }
}

}  // namespace
