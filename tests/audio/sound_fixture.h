// Sound files made for a test by sox and oggenc in a scratch folder, and the reference decodes
// of the same programs to compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "support/oracles.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace vorane::audio {

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class SoundFixture : public ::testing::Test {
 protected:
  // Runs a command line in the scratch folder; a failure fails the test with its output.
  bool sh(const std::string& command) {
    const testing_support::CommandRun run = testing_support::run_command("cd '" + dir_.path() + "' && (" + command + ") 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    return run.status == 0;
  }
  std::vector<std::uint8_t> load(const std::string& name) const {
    return bytes_of(testing_support::read_file(dir_ / name));
  }
  void save(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Everything a file decodes to, read in uneven pieces from the start.
  static std::vector<std::uint8_t> read_all(SoundFile& file, std::size_t limit) {
    std::vector<std::uint8_t> all;
    const std::size_t pieces[] = {1, 4093, 3, 65536, 2, 777};
    for (std::size_t i = 0; all.size() < limit; ++i) {
      std::vector<std::uint8_t> piece(pieces[i % std::size(pieces)]);
      const std::size_t got = file.read(piece);
      all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
      if (got < piece.size()) break;
    }
    return all;
  }

  testing_support::TempDir dir_;
};

}  // namespace vorane::audio
