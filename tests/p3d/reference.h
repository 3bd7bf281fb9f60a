// The plain reference renderer of the tests: the drawing rules written the simplest way, one
// row and one pixel at a time from each triangle's top and right edge, checking the clip per
// pixel. It shares no code with the engine's rasteriser; the engine's banded, clipped and
// pooled drawing must give the same bytes and depths.
#pragma once

#include <cstdint>
#include <functional>

#include "p3d/p3d.h"

namespace vorane::p3d::reference {

// Draws the scene's triangles (sorted here, stably, by key) into the target and depth buffer.
void render(Scene scene, Plane& target, std::int32_t* depth, const std::function<const Plane*(std::uint32_t)>& texture);

}  // namespace vorane::p3d::reference
