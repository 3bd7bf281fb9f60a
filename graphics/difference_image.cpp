// Difference images ("DIFF"): a header naming the target depth and the changed rectangle
// (relative to the placement point), then an operation stream that walks the plane from the
// placement point: n (1–255) skips n pixels, 0 0 goes to the placement column of the next row
// down, 0 1 ends, 0 m (m ≥ 2) copies the m − 1 pixels that follow.
// The header checks put the rectangle inside the plane, but the rectangle does not bound the
// writes: files made with a rectangle one pixel short must still show, so a run that leaves it
// is written wherever it lies inside the plane. The plane does bound them, per pixel: a run's
// pixels past the row's last column, left of column 0, or on a row above or below the plane
// are dropped, never wrapped into the next row.
// The stream is walked twice: first to check that the data holds the end code (and every run
// it announces), then to copy. A stream that fails the first walk changes nothing.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

struct Walk {
  Plane* plane;
  std::int64_t x, y;  // placement point
  std::size_t bytes;  // per pixel
};

std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}

// Copies the `count` pixels of a run that starts at (column, row) where they lie inside the plane.
void write_clipped(const Walk& w, std::int64_t column, std::int64_t row, std::int64_t count,
                   const std::uint8_t* pixels) {
  if (row < 0 || row >= w.plane->height) return;
  const std::int64_t first = std::max<std::int64_t>(column, 0);
  const std::int64_t end = std::min<std::int64_t>(column + count, w.plane->width);
  if (first >= end) return;
  std::memcpy(w.plane->row(static_cast<std::int32_t>(row)) + static_cast<std::size_t>(first) * w.bytes,
              pixels + static_cast<std::size_t>(first - column) * w.bytes,
              static_cast<std::size_t>(end - first) * w.bytes);
}

// Runs the operations after the header; with `write` off it only checks. True when the end
// code is reached before the data runs out.
bool walk(const Walk& w, std::span<const std::uint8_t> data, bool write) {
  std::int64_t column = w.x, row = w.y;
  std::size_t at = kDifferenceHeaderBytes;
  while (at < data.size()) {
    const std::uint8_t op = data[at++];
    if (op != 0) {
      column += op;
      continue;
    }
    if (at >= data.size()) return false;
    const std::uint8_t m = data[at++];
    if (m == 0) {
      column = w.x;
      ++row;
    } else if (m == 1) {
      return true;
    } else {
      const std::size_t run = static_cast<std::size_t>(m - 1) * w.bytes;
      if (data.size() - at < run) return false;
      if (write && run != 0) write_clipped(w, column, row, m - 1, data.data() + at);
      at += run;
      column += m - 1;
    }
  }
  return false;
}

// dcopy's data lies in script memory whose extent is unknown: its length is found first by
// reading it where the script put it (reads the allocator may have poisoned, as any script
// access), then the bytes are copied out.
VORANE_SCRIPT_ACCESS std::size_t script_stream_length(std::uint32_t address, std::size_t available, std::size_t bytes) {
  const std::uint8_t* data = vm::ptr<std::uint8_t>(address);
  std::size_t at = kDifferenceHeaderBytes;
  while (at < available) {
    if (data[at++] != 0) continue;
    if (at >= available) return 0;
    const std::uint8_t m = data[at++];
    if (m == 1) return at;
    if (m >= 2) at += static_cast<std::size_t>(m - 1) * bytes;
  }
  return 0;
}

bool store_rect(std::uint32_t address, const Rect& rect) {
  return address == 0 || vm::write_bytes(address, &rect, sizeof rect);
}

}  // namespace

bool apply_difference(Plane& plane, std::int32_t x, std::int32_t y, std::span<const std::uint8_t> data,
                      Rect* header_rect) {
  if (data.size() < kDifferenceHeaderBytes) return false;
  const Rect r{le32(data.data() + 16), le32(data.data() + 20), le32(data.data() + 24), le32(data.data() + 28)};
  if (header_rect) *header_rect = r;
  if (std::memcmp(data.data(), "DIFF", 4) != 0 || le32(data.data() + 12) != plane.bpp) return false;
  if (r.left >= r.right || r.top >= r.bottom || std::int64_t{x} + r.left < 0 ||
      std::int64_t{x} + r.right > plane.width || std::int64_t{y} + r.top < 0 ||
      std::int64_t{y} + r.bottom > plane.height)
    return false;
  const Walk w{&plane, x, y, static_cast<std::size_t>(plane.bpp / 8)};
  if (!walk(w, data, false)) return false;
  walk(w, data, true);
  return true;
}

std::uint32_t bi_dload(vm::Args args) {
  Plane* p = plane(args.i(0));
  const std::int32_t x = args.i(1), y = args.i(2);
  const std::uint32_t name_address = args.u(3);
  if (name_address == 0 || !p || x < 0 || y < 0) return 0;
  const std::optional<std::string> name = vm::read_string(name_address);
  if (!name) return 0;
  std::unique_ptr<ImageSource> source = open_image_source(*name);
  if (!source) return 0;
  std::vector<std::uint8_t> data;
  try {
    data.resize(static_cast<std::size_t>(source->size()));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (source->read(data.data(), data.size()) != data.size()) return 0;
  Rect rect;
  const bool applied = apply_difference(*p, x, y, data, &rect);
  if (data.size() >= kDifferenceHeaderBytes) store_rect(args.u(4), rect);
  return applied ? 1 : 0;
}

std::uint32_t bi_dcopy(vm::Args args) {
  Plane* p = plane(args.i(0));
  const std::int32_t x = args.i(1), y = args.i(2);
  const std::uint32_t address = args.u(3);
  if (address == 0 || !p || x < 0 || y < 0) return 0;
  std::uint8_t header[kDifferenceHeaderBytes];
  if (!vm::read_bytes(address, header, sizeof header)) return 0;
  // The rectangle is handed back before any check.
  store_rect(args.u(4), {le32(header + 16), le32(header + 20), le32(header + 24), le32(header + 28)});
  if (std::memcmp(header, "DIFF", 4) != 0 || le32(header + 12) != p->bpp) return 0;
  const std::uint64_t available = vm::g_accessible_top.load() - address;
  const std::size_t length = script_stream_length(address, static_cast<std::size_t>(available), static_cast<std::size_t>(p->bpp / 8));
  if (length == 0) return 0;
  std::vector<std::uint8_t> data(length);
  if (!vm::read_bytes(address, data.data(), static_cast<std::uint32_t>(length))) return 0;
  return apply_difference(*p, x, y, data, nullptr) ? 1 : 0;
}

}  // namespace vorane::graphics
