// The font slots and the six text built-ins. A slot's font is made again only when its 48
// bytes differ from the copy taken when the font was made.
#include <algorithm>
#include <cstring>
#include <cstdint>

#include "graphics/graphics.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "text/state.h"

namespace vorane::text {
namespace {

// Every function in this file reaches the font slots, the per-thread selections and the shared
// counters through this one reference, and each public entry takes state.mutex before touching
// them.
detail::State& state = detail::g_state;

// Who hears of every string drawn (the player's text stream); read under the folder's lock.
DrawObserver draw_observer = nullptr;

// Passed to format_words as the byte limit; when the formatted result comes back incomplete,
// gtextf hands the text to cut_to_whole_characters before drawing it.
constexpr std::size_t kFormattedBytes = 1023;  // gtextf's buffer of 1024 with its NUL

// The calling thread's selected slot (callers outside the VM threads share one).
std::uint8_t& current_font() {
  // Callers hold state.mutex. A negative or too-large own_slot falls to index kThreadSlots, one
  // past the last VM slot, so thread_font holds kThreadSlots + 1 entries.
  const int slot = vm::own_slot();
  return state.thread_font[slot >= 0 && slot < vm::kThreadSlots ? static_cast<std::size_t>(slot) : vm::kThreadSlots];
}

FontDefinition default_definition() {
  FontDefinition d{};
  // The face is copied without its terminating NUL into a zeroed definition, so every byte after
  // it stays zero; the style stays 0, so the font is not antialiased.
  std::memcpy(d.face, kDefaultFace, sizeof kDefaultFace - 1);
  d.height = 16;
  return d;
}

// The slot's font, made anew when its definition changed; null when it cannot be made.
Font* slot_font(detail::Slot& slot) {
  // The comparison covers the whole definition byte for byte. Any byte a script changes through
  // font_set, even past the face's NUL, makes the font be rebuilt.
  if (slot.font && std::memcmp(&slot.definition, &slot.created_from, sizeof(FontDefinition)) == 0) return slot.font.get();
  // The old font is released before the new one is made. If creation fails, the slot is left with
  // no font, so the next draw tries again.
  slot.font.reset();
  // The second argument is the same 8-or-1 factor by which tell_observer divides measurements back
  // to plane pixels.
  slot.font = create_font(slot.definition, (slot.definition.style & kAntialiased) ? 8 : 1);
  // created_from is updated only on success, so a definition that cannot be made is retried on
  // every draw until it changes.
  if (slot.font) slot.created_from = slot.definition;
  return slot.font.get();
}

// The drawn string's box in plane pixels (the antialiased font measures eight-fold) and
// whether it meets the clip rectangle.
void tell_observer(std::int32_t plane_slot, const Plane& plane, std::int32_t x, std::int32_t y, const TextColours& colours, Font& font,
                   const FontDefinition& definition, std::string_view text) {
  const Box box = bounding_box(measure(font, text), definition.rotation);
  const std::int64_t scale = (definition.style & kAntialiased) ? 8 : 1;
  // Integer division truncates. An antialiased box 805 units wide gives 100 pixels, and one 7
  // units wide gives 0, which then counts as not inside.
  const std::int64_t width = (box.right - box.left) / scale, height = (box.bottom - box.top) / scale;
  const Rect clip = plane.clip();
  // The far edges are added in 64 bits so x + width cannot overflow. For example, x = -50, width
  // 40 and clip.left 0 give -10 > 0, which is false, so the text is not inside.
  const bool inside = x < clip.right && y < clip.bottom && std::int64_t{x} + width > clip.left &&
                      std::int64_t{y} + height > clip.top && width > 0 && height > 0;
  DrawnText drawn;
  drawn.plane = plane_slot;
  drawn.x = x, drawn.y = y;
  drawn.width = static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX));
  drawn.height = static_cast<std::int32_t>(std::min<std::int64_t>(height, INT32_MAX));
  drawn.inside = inside;
  // The definition and the text point at the slot's own definition and the caller's string, not at
  // copies.
  drawn.definition = &definition;
  drawn.colour_rgb = colours.text_rgb;
  drawn.text = text;
  draw_observer(drawn);
}

// `plane_slot` names the plane for the draw observer; −1 (the engine's own windows) tells no one.
std::uint32_t draw_locked(std::int32_t plane_slot, Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t colour_word,
                          unsigned slot, std::string_view text) {
  // slot is unsigned, so a negative int from draw_with_slot wraps to a huge value and is refused
  // here. For example, -1 becomes 4294967295.
  if (slot >= kFontSlots) return 0;
  detail::Slot& s = state.slots[slot];
  Font* font = slot_font(s);
  // With no font, nothing is drawn, the observer is not told, and the built-in returns 0.
  if (!font) return 0;
  const TextColours colours = palette_colours(colour_word);
  const std::uint32_t drawn = draw_text(plane, x, y, colours, *font, s.definition, text);
  // The observer runs only after the draw, only when one is set, and only for a script plane; the
  // lock is still held throughout.
  if (draw_observer && plane_slot >= 0) tell_observer(plane_slot, plane, x, y, colours, *font, s.definition, text);
  return drawn;
}

}  // namespace

void start() {
  std::lock_guard lock(state.mutex);
  // No font is made here; slot_font makes each slot's font at its first draw.
  state.reset();
  for (detail::Slot& slot : state.slots) slot.definition = default_definition();
}

void stop() {
  std::lock_guard lock(state.mutex);
  state.reset();
}

void set_draw_observer(DrawObserver observer) {
  std::lock_guard lock(state.mutex);
  draw_observer = observer;
}

void reset_slot_font(int slot) {
  std::lock_guard lock(state.mutex);
  // Only that VM thread's selection returns to slot 0. Out-of-range slots are ignored, and the
  // shared entry for non-VM callers is never reset here.
  if (slot >= 0 && slot < vm::kThreadSlots) state.thread_font[static_cast<std::size_t>(slot)] = 0;
}

std::uint32_t draw_with_slot(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t colour_word, int slot,
                             std::string_view text) {
  std::lock_guard lock(state.mutex);
  // A plane_slot of -1 keeps the observer from hearing of engine-window text.
  return draw_locked(-1, plane, x, y, colour_word, static_cast<unsigned>(slot), text);
}

std::uint32_t bi_font_list(vm::Args args) {
  const std::uint32_t buffer = args.u(0);
  const std::int32_t maximum = args.i(1);
  // Nothing is listed for a null buffer or a non-positive maximum.
  if (buffer == 0 || maximum <= 0) return 0;
  std::vector<std::string> names;
  {
    std::lock_guard lock(state.mutex);
    names = list_fixed_pitch_families();
  }
  std::uint32_t stored = 0;
  for (const std::string& name : names) {
    if (stored >= static_cast<std::uint32_t>(maximum)) break;
    char entry[32] = {};
    // Each record is 32 bytes: at most 31 name bytes, then zero fill, so every record ends with a
    // NUL. With maximum 3 and five families, records go to buffer, buffer + 32 and buffer + 64,
    // and 3 is returned.
    std::memcpy(entry, name.data(), std::min<std::size_t>(name.size(), 31));
    // A failed write stops the listing, and the count of records already stored is returned.
    if (!vm::write_bytes(buffer + 32 * stored, entry, sizeof entry)) break;
    ++stored;
  }
  return stored;
}

std::uint32_t bi_font_use(vm::Args args) {
  std::lock_guard lock(state.mutex);
  // The value is truncated to 8 bits and not checked here. A slot at or above kFontSlots makes
  // later gtext calls return 0 without drawing.
  current_font() = static_cast<std::uint8_t>(args.u(0));
  return 1;
}

std::uint32_t bi_font_set(vm::Args args) {
  const std::uint32_t slot = args.u(0), address = args.u(1);
  if (slot >= kFontSlots || address == 0) return 0;
  FontDefinition definition;
  // The script memory is read before the lock is taken. The new definition replaces the old one
  // whole, and slot_font rebuilds the font at the next draw.
  if (!vm::read_bytes(address, &definition, sizeof definition)) return 0;
  std::lock_guard lock(state.mutex);
  state.slots[slot].definition = definition;
  return 1;
}

std::uint32_t bi_font_get(vm::Args args) {
  const std::uint32_t slot = args.u(0), address = args.u(1);
  if (slot >= kFontSlots || address == 0) return 0;
  FontDefinition definition;
  {
    std::lock_guard lock(state.mutex);
    // The definition is copied under the lock, and the script memory is written only after the
    // lock is released.
    definition = state.slots[slot].definition;
  }
  return vm::write_bytes(address, &definition, sizeof definition) ? 1 : 0;
}

std::uint32_t bi_gtext(vm::Args args) {
  Plane* plane = graphics::plane(args.i(0));
  const std::uint32_t address = args.u(4);
  if (!plane || address == 0) return 0;
  const std::optional<std::string> text = vm::read_string(address);
  if (!text) return 0;
  std::lock_guard lock(state.mutex);
  // The arguments are plane, x, y, palette colour word and string address. The plane index also
  // goes to the observer as the plane slot.
  return draw_locked(args.i(0), *plane, args.i(1), args.i(2), args.u(3), current_font(), *text);
}

std::uint32_t bi_gtextf(vm::Args args) {
  Plane* plane = graphics::plane(args.i(0));
  const std::uint32_t address = args.u(4);
  if (!plane || address == 0) return 0;
  const std::optional<std::string> format = vm::read_string(address);
  if (!format) return 0;
  // The variadic words follow the five 4-byte fixed arguments, so they start 5 × 4 = 20 bytes past
  // the argument block.
  runtime::WordReader words(args.address() + 20);
  runtime::Formatted formatted = runtime::format_words(*format, words, kFormattedBytes);
  if (!formatted.complete) platform::cut_to_whole_characters(formatted.text);
  std::lock_guard lock(state.mutex);
  return draw_locked(args.i(0), *plane, args.i(1), args.i(2), args.u(3), current_font(), formatted.text);
}

}  // namespace vorane::text
