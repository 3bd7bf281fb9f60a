// runtime — the scripts' runtime library: memory blocks, code page 932 strings, number
// conversions, the printf-style formatter, path splitting, checksums, random numbers, the
// angle tables, float math, interpolation, key frames and rectangles; and the system built-ins
// that need no file layer: clocks, regular expressions, programs and dynamic libraries.
//
// Handlers follow script addresses only after an accessibility check or through the bounded
// vm:: helpers, so a null, dangling or unterminated argument can never reach host memory. A
// write whose destination range is not accessible is not made; the handler then returns its
// failure result where it has one, else its usual result.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::runtime {

// ---- start.cpp: start-up ---------------------------------------------------------------------
// Builds the sine and arc-tangent tables and seeds the random generator with the tick count.
// The shell calls it once at start-up, before any script runs.
void start();

// ---- script strings: the string built-ins' reads ------------------------------------------
// A string without a terminator ends where accessible memory ends; nullopt (length 0) when
// `address` is not accessible (0 included).
inline std::optional<std::string> script_string(std::uint32_t address) {
  return vm::read_string(address, vm::Unterminated::cut_at_end);
}
inline std::uint32_t script_string_length(std::uint32_t address) {
  return vm::string_length(address, vm::Unterminated::cut_at_end).value_or(0);
}

// The character at s[i] as one unit: a double-byte character as lead × 256 + trail.
inline std::uint32_t char_unit(std::string_view s, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  return platform::char_length(s, i) == 2 ? lead * 256u + static_cast<std::uint8_t>(s[i + 1]) : lead;
}
// The characters of a set string (strspn, strpbrk, strtok delimiters), looked up in one step
// each, so that a search is linear in the searched text whatever the set's length.
class CharSet {
 public:
  explicit CharSet(std::string_view set) {
    for (std::size_t i = 0; i < set.size(); i += platform::char_length(set, i)) units_.set(char_unit(set, i));
  }
  bool contains(std::uint32_t unit) const { return unit < units_.size() && units_.test(unit); }

 private:
  std::bitset<65536> units_;  // every unit is below 0xFD00
};

// ---- memory.cpp: heap blocks and byte blocks ---------------------------------------------
// Blocks come from the script address space, zero-filled, and never move except through
// realloc. free and realloc act only on blocks the script was given (malloc, realloc, strdup,
// pack_load); any other address, the engine's own blocks included, is ignored.
std::uint32_t bi_malloc(vm::Args args);
std::uint32_t bi_realloc(vm::Args args);
std::uint32_t bi_free(vm::Args args);
std::uint32_t bi_memcpy(vm::Args args);
std::uint32_t bi_memmove(vm::Args args);
std::uint32_t bi_memset(vm::Args args);
std::uint32_t bi_memcmp(vm::Args args);
std::uint32_t bi_memswap(vm::Args args);

// ---- strings.cpp: the C string functions on code page 932 text ---------------------------
// A lead byte (0x81–0x9F, 0xE0–0xFC) always takes the byte after it; searches and
// comparisons work on whole characters and never match inside one.
std::uint32_t bi_strlen(vm::Args args);
std::uint32_t bi_strclen(vm::Args args);
std::uint32_t bi_strcpy(vm::Args args);
std::uint32_t bi_strncpy(vm::Args args);
std::uint32_t bi_strcat(vm::Args args);
std::uint32_t bi_strcmp(vm::Args args);
std::uint32_t bi_strcmpi(vm::Args args);
std::uint32_t bi_strchr(vm::Args args);
std::uint32_t bi_strcspn(vm::Args args);
std::uint32_t bi_strspn(vm::Args args);
std::uint32_t bi_strstr(vm::Args args);
std::uint32_t bi_strpbrk(vm::Args args);
std::uint32_t bi_strdup(vm::Args args);
std::uint32_t bi_strndup(vm::Args args);

// ---- string_case.cpp: case mapping ----------------------------------------------------------
// ASCII letters, and the full-width Latin, Greek and Cyrillic letters of code page 932
// between their upper- and lower-case rows. Other characters, trail bytes and single-byte
// katakana are left alone.
std::uint32_t to_lower_unit(std::uint32_t unit);
std::uint32_t to_upper_unit(std::uint32_t unit);
std::uint32_t bi_strlwr(vm::Args args);
std::uint32_t bi_strupr(vm::Args args);

// ---- tokenizer.cpp: strtok with a continuation per VM thread slot --------------------------
std::uint32_t bi_strtok(vm::Args args);
// Forgets every slot's continuation (VM clean-up).
void reset_tokenizers();

// ---- string_convert.cpp: numbers from and to text ------------------------------------------
// The C strtol/strtoul on a 32-bit long: overflow gives LONG_MAX/LONG_MIN or ULONG_MAX; the
// end is written to the end-address argument as a script address.
struct ParsedInteger {
  std::uint32_t value = 0;
  std::size_t end = 0;  // bytes consumed; 0 when nothing was parsed
};
ParsedInteger parse_long(std::string_view text, int base, bool is_unsigned);
std::uint32_t bi_strtol(vm::Args args);
std::uint32_t bi_strtoul(vm::Args args);
std::uint32_t bi_strtof(vm::Args args);
std::uint32_t bi_ftoa(vm::Args args);

// ---- format.cpp: the printf-style formatter over argument words ----------------------------
// The Windows C runtime's format syntax: flags - + space # 0, width and precision (digits or
// `*` taking a word), length modifiers hh h l ll L I I32 I64 j z t w, conversions d i u o x X
// c C s S p n e E f F g G a A and %%. A double takes two words (low word first), a 64-bit
// integer two, everything else one; %s reads a script string ("(null)" for 0); %n writes
// nothing. Number text is the host C library's.
class WordReader {
 public:
  explicit WordReader(std::uint32_t address) : address_(address) {}
  // The next word; 0 once the words run into memory that cannot be read.
  std::uint32_t next();

 private:
  std::uint32_t address_;
};
// Output beyond this many bytes fails a format.
constexpr std::size_t kMaxFormatBytes = 16u << 20;
struct Formatted {
  std::string text;       // at most max_bytes bytes
  bool complete = true;   // false when the output would have exceeded max_bytes
};
Formatted format_words(std::string_view format, WordReader& words, std::size_t max_bytes = kMaxFormatBytes);
// Writes the formatted text and a NUL; the bytes written without the NUL, or −1 (nothing
// written) when the text does not fit in the accessible memory at the destination.
std::uint32_t bi_sprintf(vm::Args args);

// ---- path_split.cpp: the Windows runtime's path splitting and joining ----------------------
struct PathParts {
  std::string drive, directory, name, extension;
};
// "d:" when the second byte is ':'; the directory up to and including the last '\' or '/'
// (trail bytes are never separators); the extension from the last '.' of the file part. Each
// part is cut to the Windows buffer sizes (drive 2 bytes, the others 255) on a character
// boundary.
PathParts split_path(std::string_view path);
// Drive letter and ':', the directory with a '\' added unless it ends in '\' or '/', the
// name, and the extension with a '.' added unless it starts with one.
std::string make_path(std::string_view drive, std::string_view directory, std::string_view name,
                      std::string_view extension);
std::uint32_t bi_splitpath(vm::Args args);
std::uint32_t bi_makepath(vm::Args args);

// ---- checksums.cpp: hash32, crc16, crc32 ------------------------------------------------------
// hash32: Adler-32 with A starting at 0. crc16: polynomial 0x1021, init 0xFFFF, MSB first, the
// complemented register as 32 bits (high half all ones). crc32: polynomial 0x04C11DB7, init
// 0xFFFFFFFF, MSB first, unreflected, complemented.
std::uint32_t hash32(std::string_view bytes);
std::uint32_t crc16(std::string_view bytes);
std::uint32_t crc32(std::string_view bytes);
std::uint32_t bi_hash32(vm::Args args);
std::uint32_t bi_crc16(vm::Args args);
std::uint32_t bi_crc32(vm::Args args);

// ---- random.cpp: MT19937 ---------------------------------------------------------------------
// One process-wide generator. Seeding is the 1998 reference code's: each of the 624 words
// takes the top half of s and the top half of 69069 s + 1, and s steps twice.
class Mt19937 {
 public:
  static constexpr int kWords = 624;
  void seed(std::uint32_t s);
  void set_state(const std::uint32_t (&words)[kWords]);  // index at the start of a new block
  std::uint32_t next();

 private:
  std::uint32_t mt_[kWords] = {};
  int index_ = kWords;
};
// Milliseconds of a monotonic clock, wrapping at 2^32: the stand-in for the tick count.
std::uint32_t tick_count();
void seed_random(std::uint32_t seed);  // 0 seeds with the tick count
// `random`'s value of one output: the top bit cleared, times 2^-31, rounded to single, kept
// below 1.
float unit_float(std::uint32_t output);
std::uint32_t bi_srand(vm::Args args);
std::uint32_t bi_rand(vm::Args args);
std::uint32_t bi_random(vm::Args args);

// ---- angles.cpp: integer trigonometry on a 2048-unit circle -----------------------------------
// Sine table entry i = sin(i·2π/2048)·65536 truncated toward zero (16.16, 2560 built, 2048
// used); arc-tangent entry i = atan(i/256)·1024/π truncated (0–256 in 2048ths of a turn).
constexpr int kSineEntries = 2560;
constexpr int kArcTangentEntries = 257;
void build_angle_tables();
std::int32_t sine(std::int32_t angle);     // 16.16
std::int32_t cosine(std::int32_t angle);   // 16.16
std::int32_t arc_tangent(std::int32_t x, std::int32_t y);  // 0–2047
std::uint32_t bi_abs(vm::Args args);
std::uint32_t bi_sgn(vm::Args args);
std::uint32_t bi_tsin(vm::Args args);
std::uint32_t bi_tcos(vm::Args args);
std::uint32_t bi_tatan(vm::Args args);

// ---- float_math.cpp: the C math functions on single-precision values -------------------------
// Computed in double and rounded to single.
std::uint32_t bi_fabs(vm::Args args);
std::uint32_t bi_sqrt(vm::Args args);
std::uint32_t bi_pow(vm::Args args);
std::uint32_t bi_log(vm::Args args);
std::uint32_t bi_exp(vm::Args args);
std::uint32_t bi_floor(vm::Args args);
std::uint32_t bi_ceil(vm::Args args);
std::uint32_t bi_sin(vm::Args args);
std::uint32_t bi_cos(vm::Args args);
std::uint32_t bi_tan(vm::Args args);
std::uint32_t bi_asin(vm::Args args);
std::uint32_t bi_acos(vm::Args args);
std::uint32_t bi_atan(vm::Args args);

// ---- interpolation.cpp: one-dimensional interpolation -------------------------------------
// Quadratic Bezier and linear are rounded to single at the end; neville (the quadratic
// through (0, a), (1, b), (2, c) at 2t) after each of its three steps.
float bezier(float p0, float p1, float p2, float t);
float neville(float a, float b, float c, float t);
float linear(float a, float b, float t);
std::uint32_t bi_bezier(vm::Args args);
std::uint32_t bi_neville(vm::Args args);
std::uint32_t bi_linear(vm::Args args);

// ---- key_frames.cpp: key-frame curves -----------------------------------------------------------
// A key is four floats in script memory: x (ascending from key to key), y, c (the Newton
// coefficient kf_calc fills) and w (kf_calc's scratch).
struct KeyFrame {
  float x, y, c, w;
};
static_assert(sizeof(KeyFrame) == 16 && offsetof(KeyFrame, c) == 8);
std::uint32_t bi_kf_setkey(vm::Args args);
std::uint32_t bi_kf_calc(vm::Args args);
std::uint32_t bi_kf_getindex(vm::Args args);
std::uint32_t bi_kf_getkey(vm::Args args);

// ---- rectangles.cpp: the Windows rectangle functions ----------------------------------------
// A rectangle is four signed words left, top, right, bottom; right and bottom are exclusive.
// A null (or unreadable) rectangle makes each function return 0.
struct Rect {
  std::int32_t left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};
static_assert(sizeof(Rect) == 16);
std::uint32_t bi_rc_empty(vm::Args args);
std::uint32_t bi_rc_set(vm::Args args);
std::uint32_t bi_rc_setwh(vm::Args args);
std::uint32_t bi_rc_copy(vm::Args args);
std::uint32_t bi_rc_move(vm::Args args);
std::uint32_t bi_rc_intersect(vm::Args args);
std::uint32_t bi_rc_union(vm::Args args);
std::uint32_t bi_rc_inflate(vm::Args args);
std::uint32_t bi_rc_in(vm::Args args);
std::uint32_t bi_rc_check(vm::Args args);

// ---- clocks.cpp: the script clock, counters, the date and fps --------------------------------
constexpr std::uint32_t kCounters = 256;
// Milliseconds of the raw clock (the VM's tick); tests install their own (null: the tick).
void set_raw_clock(std::uint32_t (*clock)());
std::uint32_t raw_clock();
// The raw clock less the time spent paused; it stands still while paused.
std::uint32_t script_clock();
// The background switch's hooks; pauses nest.
void pause_clock();
void resume_clock();
std::uint32_t bi_getcount(vm::Args args);  // counter → script clock − counter / 0
std::uint32_t bi_setcount(vm::Args args);  // counter, value → 1 / 0
std::uint32_t bi_gettime(vm::Args args);   // SYSTEMTIME record → 1
std::uint32_t bi_fps(vm::Args args);       // → calls in the last complete second

// ---- regex.cpp: regular expressions (Oniguruma, Shift_JIS) -------------------------------------
// Frees every pattern and region (VM cleanup).
void release_regexes();
std::uint32_t bi_reg_new(vm::Args args);      // pattern text → pattern / 0
std::uint32_t bi_reg_free(vm::Args args);     // pattern → 1 / 0
std::uint32_t bi_reg_search(vm::Args args);   // pattern, text, length, start, range, region → position / < 0
std::uint32_t bi_reg_match(vm::Args args);    // pattern, text, length, at, region → length / < 0
std::uint32_t bi_match_new(vm::Args args);    // → region / 0
std::uint32_t bi_match_free(vm::Args args);   // region → 1 / 0
std::uint32_t bi_match_clear(vm::Args args);  // region → 1 / 0

// ---- command_line_split.cpp: the Windows runtime's argument splitting ---------------------------
// Code page 932 arguments; `with_program`: the first is the program name, split by its own rule.
std::vector<std::string> split_command_line(std::string_view line, bool with_program);

// ---- programs.cpp: exec, shell, wallpaper ----------------------------------------------------------
// Whether a desktop session is there to change (false headless: wallpaper does nothing).
void set_desktop_session(bool present);
// Starts `program` (a host path) with `arguments` (argv, UTF-8); true once it has started.
bool spawn_program(const std::string& program, const std::vector<std::string>& arguments);
// Code page 932 text from here on.
bool exec_command_line(std::string_view line);
bool shell_open(std::string_view operation, std::string_view file, std::string_view parameters);
bool set_wallpaper(std::string_view image, std::uint32_t style);
std::uint32_t bi_exec(vm::Args args);       // command line → 1 / 0
std::uint32_t bi_shell(vm::Args args);      // operation, file, parameters → 1 / 0
std::uint32_t bi_wallpaper(vm::Args args);  // image, style → 1

// ---- libraries.cpp: dynamic libraries ---------------------------------------------------------------
constexpr std::size_t kLibraries = 256;
// Unloads every library and voids every procedure record (VM cleanup).
void release_libraries();
// Calls the function a dll_proc record stands for with int arguments; 0 for anything else.
std::uint32_t call_procedure(std::uint32_t record, const std::vector<std::uint32_t>& words);
std::uint32_t bi_dll_load(vm::Args args);    // path → 0–255 / -1
std::uint32_t bi_dll_unload(vm::Args args);  // number → 1 / 0
std::uint32_t bi_dll_proc(vm::Args args);    // number, name → record / 0
std::uint32_t bi_dll_call(vm::Args args);    // record, arguments… → low 32 bits / 0

}  // namespace vorane::runtime
