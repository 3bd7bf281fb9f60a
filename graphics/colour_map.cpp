// Nearest palette entries and the inverse colour map. Distances are taken between 6-bit
// channels with the weights 30², 59², 11² (900, 3481, 121). The map has one cell per 5-5-5
// colour; pal_map seeds each palette entry 1–255 into its own cell and propagates breadth
// first to the six neighbours, a neighbour taking the index when it is unassigned or strictly
// closer. Cell value 0 means unassigned, so entry 0 never appears in the map.
#include <array>
#include <cstring>
#include <limits>

#include "graphics/graphics.h"
#include "graphics/state.h"

namespace vorane::graphics {
namespace {

constexpr std::uint32_t kRedWeight = 900, kGreenWeight = 3481, kBlueWeight = 121;

inline std::uint32_t square(int d) { return static_cast<std::uint32_t>(d * d); }

}  // namespace

int nearest_entry(const std::uint32_t* entries, int count, std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 18) & 63), g = static_cast<int>((rgb >> 10) & 63), b = static_cast<int>((rgb >> 2) & 63);
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  int best_index = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t e = entries[i];
    // Terms in the order green, red, blue; an entry is dropped once its partial sum reaches
    // the best distance so far.
    std::uint32_t d = kGreenWeight * square(g - static_cast<int>((e >> 10) & 63));
    if (d >= best) continue;
    d += kRedWeight * square(r - static_cast<int>((e >> 18) & 63));
    if (d >= best) continue;
    d += kBlueWeight * square(b - static_cast<int>((e >> 2) & 63));
    if (d >= best) continue;
    best = d;
    best_index = i;
    if (d == 0) break;
  }
  return best_index;
}

std::uint8_t* inverse_colour_map() { return state().inverse_map.data(); }

void build_inverse_colour_map(const std::uint32_t* palette) {
  int pr[256], pg[256], pb[256];
  for (int i = 0; i < 256; ++i) {
    pr[i] = static_cast<int>((palette[i] >> 18) & 63);
    pg[i] = static_cast<int>((palette[i] >> 10) & 63);
    pb[i] = static_cast<int>((palette[i] >> 2) & 63);
  }
  std::uint8_t* map = state().inverse_map.data();
  std::memset(map, 0, 32768);
  // Each cell is queued at most once at a time, so a ring of 32768 never overflows.
  static thread_local std::array<std::uint16_t, 32768> queue;
  static thread_local std::array<bool, 32768> queued;
  queued.fill(false);
  std::size_t head = 0, size = 0;
  auto push = [&](int cell) {
    queue[(head + size) & 32767] = static_cast<std::uint16_t>(cell);
    queued[static_cast<std::size_t>(cell)] = true;
    ++size;
  };
  for (int i = 1; i < 256; ++i) {
    const int cell = ((pr[i] >> 1) << 10) | ((pg[i] >> 1) << 5) | (pb[i] >> 1);
    if (map[cell] == 0) {
      map[cell] = static_cast<std::uint8_t>(i);
      push(cell);
    }
  }
  // Distance from the colour of a cell (its coordinates × 2 in 6-bit units) to entry k.
  auto distance = [&](int cell, int k) {
    const int r = (cell >> 10) * 2, g = ((cell >> 5) & 31) * 2, b = (cell & 31) * 2;
    return kRedWeight * square(r - pr[k]) + kGreenWeight * square(g - pg[k]) + kBlueWeight * square(b - pb[k]);
  };
  static constexpr int kShift[3] = {10, 5, 0};
  while (size > 0) {
    const int cell = queue[head];
    head = (head + 1) & 32767;
    --size;
    queued[static_cast<std::size_t>(cell)] = false;
    const int index = map[cell];
    for (int axis = 0; axis < 3; ++axis) {
      const int coordinate = (cell >> kShift[axis]) & 31;
      for (int step : {-1, 1}) {
        if (coordinate + step < 0 || coordinate + step > 31) continue;
        const int neighbour = cell + step * (1 << kShift[axis]);
        const int current = map[neighbour];
        if (current == index) continue;
        if (current != 0 && distance(neighbour, index) >= distance(neighbour, current)) continue;
        map[neighbour] = static_cast<std::uint8_t>(index);
        if (!queued[static_cast<std::size_t>(neighbour)]) push(neighbour);
      }
    }
  }
}

std::uint32_t bi_pal_map(vm::Args args) {
  const std::uint32_t address = args.u(0);
  if (address == 0) return 0;
  std::uint32_t palette[256];
  if (!vm::read_bytes(address, palette, sizeof palette)) return 0;
  build_inverse_colour_map(palette);
  return 1;
}

}  // namespace vorane::graphics
