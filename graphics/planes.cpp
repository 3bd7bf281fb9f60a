// The plane table: 1024 slots, each a plane (or none) and an attachment link naming another
// slot (or none). Links name slots, not planes, so replacing the plane in the linked slot
// changes the mask without another gattach. The page slots keep their planes through gfree
// and ginit. Handlers run under the built-in lock; the display reads the view page under its
// own lock.
#include <algorithm>

#include "graphics/graphics.h"
#include "graphics/state.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {

constexpr std::int32_t kNoLink = State::kNoLink;

bool in_table(std::int32_t slot) { return static_cast<std::uint32_t>(slot) < kPlaneSlots; }
// The plane and the link of a slot in the table (in_table(slot)).
std::unique_ptr<Plane>& slot_plane(std::int32_t slot) { return state().planes[static_cast<std::size_t>(slot)]; }
std::int32_t& slot_link(std::int32_t slot) { return state().links[static_cast<std::size_t>(slot)]; }
bool is_page(std::int32_t slot) { return slot == state().view_page.load() || slot == state().active_page.load(); }

// Copies between a palette and script memory; false when the script range is not accessible.
bool copy_out(std::uint32_t address, const std::uint32_t* entries, int n) {
  return vm::write_bytes(address, entries, static_cast<std::uint32_t>(n) * 4);
}
bool copy_in(std::uint32_t address, std::uint32_t* entries, int n) {
  return vm::read_bytes(address, entries, static_cast<std::uint32_t>(n) * 4);
}

// ggetpal and gsetpal: slot −1 is the script palette, other slots an indexed plane's table.
std::uint32_t palette_transfer(vm::Args args, bool into_palette) {
  const std::int32_t slot = args.i(0);
  const std::uint32_t first = args.u(1);
  const std::int32_t count = args.i(2);
  const std::uint32_t address = args.u(3);
  if (first > 255 || count <= 0) return 0;
  std::uint32_t* table;
  int available;
  if (slot == -1) {
    table = script_palette();
    available = 256;
  } else {
    Plane* p = plane(slot);
    if (!p || p->bpp > 8 || static_cast<int>(first) >= p->colour_count) return 0;
    table = p->colours;
    available = p->colour_count;
  }
  const int n = std::min(count, available - static_cast<int>(first));
  const bool ok = into_palette ? copy_in(address, table + first, n) : copy_out(address, table + first, n);
  return ok ? static_cast<std::uint32_t>(n) : 0;
}

}  // namespace

Plane* plane(std::int32_t slot) { return in_table(slot) ? slot_plane(slot).get() : nullptr; }

Plane* mask_plane(std::int32_t slot) {
  if (!in_table(slot)) return nullptr;
  const std::int32_t link = slot_link(slot);
  return link == kNoLink ? nullptr : plane(link);
}

void set_plane(std::int32_t slot, std::unique_ptr<Plane> p) {
  if (!in_table(slot)) return;
  free_plane(slot_plane(slot));
  slot_plane(slot) = std::move(p);
}

std::int32_t view_page() { return state().view_page.load(); }
std::int32_t active_page() { return state().active_page.load(); }
void set_view_page(std::int32_t slot) { state().view_page = slot; }
void set_active_page(std::int32_t slot) { state().active_page = slot; }

std::uint8_t* pixel_address(const Plane& p, std::int32_t x, std::int32_t y) {
  if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(p.width) ||
      static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(p.height))
    return nullptr;
  return p.row(y) + static_cast<std::ptrdiff_t>(x) * p.bpp / 8;
}

void clear_plane_table() {
  for (auto& p : state().planes) free_plane(p);
  state().links.fill(kNoLink);
}

std::uint32_t bi_galloc(vm::Args args) {
  std::int32_t slot = args.i(0);
  if (in_table(slot)) {
    set_plane(slot, nullptr);
  } else {
    // The argument is a script variable that receives the highest empty slot, or −1.
    const std::uint32_t variable = args.u(0);
    if (!vm::accessible(variable, 4)) return 0;
    slot = -1;
    for (std::int32_t i = kPlaneSlots - 1; i >= 0; --i)
      if (!slot_plane(i)) {
        slot = i;
        break;
      }
    vm::store_word(variable, static_cast<std::uint32_t>(slot));
    if (slot < 0) return 0;
  }
  std::unique_ptr<Plane> created = create_plane(args.i(1), args.i(2), args.i(3));
  if (!created) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::plane_create_failed));
    return 0;
  }
  set_plane(slot, std::move(created));
  return 1;
}

std::uint32_t bi_gfree(vm::Args args) {
  const std::int32_t slot = args.i(0);
  if (!in_table(slot)) return 0;
  if (!is_page(slot)) set_plane(slot, nullptr);
  slot_link(slot) = kNoLink;
  return 1;
}

std::uint32_t bi_ginit(vm::Args) {
  for (std::int32_t slot = 0; slot < kPlaneSlots; ++slot) {
    if (!is_page(slot)) set_plane(slot, nullptr);
    slot_link(slot) = kNoLink;
  }
  return 1;
}

std::uint32_t bi_gclip(vm::Args args) {
  Plane* p = plane(args.i(0));
  if (!p) return 0;
  const std::uint32_t address = args.u(1);
  Rect r{0, 0, p->width, p->height};
  if (address != 0) {
    if (!vm::read_bytes(address, &r, sizeof r)) return 0;
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, p->width);
    r.bottom = std::min(r.bottom, p->height);
  }
  p->record->clip = r;
  return 1;
}

std::uint32_t bi_ginfo(vm::Args args) {
  const std::uint32_t address = args.u(1);
  if (address == 0) return 1;
  std::uint32_t info[6] = {};
  if (const Plane* p = plane(args.i(0))) {
    info[0] = static_cast<std::uint32_t>(p->width);
    info[1] = static_cast<std::uint32_t>(p->height);
    info[2] = static_cast<std::uint32_t>(p->bpp);
    info[3] = vm::addr(p->row(0));
    info[4] = static_cast<std::uint32_t>(-p->pitch);
    info[5] = vm::addr(p->colours);
  }
  return vm::write_bytes(address, info, sizeof info) ? 1 : 0;
}

std::uint32_t bi_gattach(vm::Args args) {
  const std::int32_t a = args.i(0), b = args.i(1);
  if (!in_table(a) || !in_table(b)) return 0;
  slot_link(a) = b;
  return 1;
}

std::uint32_t bi_gdetach(vm::Args args) {
  const std::int32_t slot = args.i(0);
  if (!in_table(slot)) return 0;
  slot_link(slot) = kNoLink;
  return 1;
}

std::uint32_t bi_ggetpal(vm::Args args) { return palette_transfer(args, false); }
std::uint32_t bi_gsetpal(vm::Args args) { return palette_transfer(args, true); }

}  // namespace vorane::graphics
