// Golden images: a plane compared row by row with a PNG under tests/data/golden, which
// VORANE_UPDATE_GOLDEN=1 rewrites from the plane instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/files.h"
#include "graphics/graphics.h"

namespace vorane::testing_support {

inline void compare_with_golden(const graphics::Plane& p, const std::string& name) {
  const std::string path = std::string(VORANE_TESTDATA) + "/golden/" + name;
  files::FileOptions plain_files;
  plain_files.file_system = 2;
  files::configure(plain_files);
  if (std::getenv("VORANE_UPDATE_GOLDEN")) {
    ASSERT_TRUE(graphics::save_image(path, p, nullptr));
  }
  std::unique_ptr<graphics::Plane> golden = graphics::load_image(path);
  files::configure({});
  ASSERT_TRUE(golden) << path;
  ASSERT_EQ(golden->width, p.width);
  ASSERT_EQ(golden->height, p.height);
  ASSERT_EQ(golden->bpp, p.bpp);
  for (std::int32_t y = 0; y < p.height; ++y)
    ASSERT_EQ(std::memcmp(golden->row(y), p.row(y), static_cast<std::size_t>(p.width * p.bpp / 8)), 0)
        << name << " row " << y;
}

}  // namespace vorane::testing_support
