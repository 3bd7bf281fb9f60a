// Regular expressions through Oniguruma: Shift_JIS, the default syntax, no options. Patterns
// are table handles. A region is a script record {allocated, num_regs, begin array, end
// array} whose int arrays live in script memory too; the library fills a host region and
// every call copies it out, a mismatch included. The arrays and counts are kept host-side and
// only mirrored into the record, so a scribbled record is never followed.
//
// The library is opened privately (RTLD_LOCAL), never linked: it also exports the POSIX
// regcomp and regexec, which would otherwise stand in for the C library's in every other
// library of the process (the window system's drivers use them).
//
// The library steps over a Shift_JIS character by its lead byte, so a text whose last byte is
// a lone lead byte (counting from the text's start, or from the offset where the library starts
// reading characters) would be matched one byte past its end: such a text is refused.
#include <dlfcn.h>
#include <oniguruma.h>

#include <algorithm>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {
namespace {

detail::Regexes& regexes = detail::g_state.regexes;

constexpr std::uint32_t kInvalidArgument = static_cast<std::uint32_t>(ONIGERR_INVALID_ARGUMENT);

// The library's functions, looked up once; `ready` false when it cannot be opened.
struct Oniguruma {
  bool ready = false;
  OnigEncoding sjis = nullptr;
  OnigSyntaxType* syntax = nullptr;
  int (*initialize)(OnigEncoding[], int) = nullptr;
  int (*compile)(regex_t**, const OnigUChar*, const OnigUChar*, OnigOptionType, OnigEncoding, OnigSyntaxType*,
                 OnigErrorInfo*) = nullptr;
  void (*free_regex)(regex_t*) = nullptr;
  int (*search)(regex_t*, const OnigUChar*, const OnigUChar*, const OnigUChar*, const OnigUChar*, OnigRegion*,
                OnigOptionType) = nullptr;
  int (*match)(regex_t*, const OnigUChar*, const OnigUChar*, const OnigUChar*, OnigRegion*, OnigOptionType) = nullptr;
  OnigRegion* (*new_region)() = nullptr;
  void (*free_region)(OnigRegion*, int) = nullptr;
};

template <class F>
void look_up(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
}

const Oniguruma& oniguruma() {
  static const Oniguruma library = [] {
    Oniguruma o;
    void* handle = ::dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = ::dlopen("libonig.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return o;
    o.sjis = static_cast<OnigEncoding>(::dlsym(handle, "OnigEncodingSJIS"));
    auto* default_syntax = static_cast<OnigSyntaxType**>(::dlsym(handle, "OnigDefaultSyntax"));
    o.syntax = default_syntax ? *default_syntax : nullptr;
    look_up(handle, "onig_initialize", o.initialize);
    look_up(handle, "onig_new", o.compile);
    look_up(handle, "onig_free", o.free_regex);
    look_up(handle, "onig_search", o.search);
    look_up(handle, "onig_match", o.match);
    look_up(handle, "onig_region_new", o.new_region);
    look_up(handle, "onig_region_free", o.free_region);
    o.ready = o.sjis && o.syntax && o.initialize && o.compile && o.free_regex && o.search && o.match && o.new_region &&
              o.free_region;
    if (o.ready) {
      OnigEncoding encodings[] = {o.sjis};
      o.initialize(encodings, 1);
    }
    return o;
  }();
  return library;
}

// Whether the text's last byte is a lead byte without its trail. Bytes before a run of
// lead-range bytes end a character, so the run's length decides: odd means a lone lead.
bool ends_inside_character(const std::uint8_t* text, std::uint32_t length) {
  std::uint32_t run = 0;
  while (run < length && platform::is_lead_byte(text[length - 1 - run])) ++run;
  return run % 2 == 1;
}

// Mirrors the host region into the script record, growing its arrays when needed.
void copy_region_out(std::uint32_t address, detail::ScriptRegion& region, const OnigRegion& host) {
  const std::uint32_t count = static_cast<std::uint32_t>(std::max(host.num_regs, 0));
  if (count > region.allocated) {
    const std::uint32_t begin = vm::alloc(count * 4, true), end = vm::alloc(count * 4, true);
    if (begin == 0 || end == 0) {
      vm::free(begin);
      vm::free(end);
      return;
    }
    vm::free(region.begin);
    vm::free(region.end);
    region.allocated = count;
    region.begin = begin;
    region.end = end;
  }
  region.count = count;
  if (count > 0) {
    vm::write_bytes(region.begin, host.beg, count * 4);
    vm::write_bytes(region.end, host.end, count * 4);
  }
  const std::uint32_t record[4] = {region.allocated, count, region.begin, region.end};
  vm::write_bytes(address, record, sizeof record);
}

// The checked text and region of a search or match; nullopt (−30) when any is bad.
struct Subject {
  regex_t* pattern;
  const OnigUChar* text;
  const OnigUChar* end;
  detail::ScriptRegion* region;  // null: no region asked for
};
std::optional<Subject> subject(std::uint32_t pattern, std::uint32_t text, std::uint32_t length, std::uint32_t region) {
  detail::Pattern* compiled = regexes.patterns.find(pattern);
  if (!compiled || !vm::accessible(text, length)) return std::nullopt;
  const auto* bytes = vm::ptr<const OnigUChar>(text);
  if (ends_inside_character(bytes, length)) return std::nullopt;
  detail::ScriptRegion* script_region = nullptr;
  if (region != 0) {
    const auto found = regexes.regions.find(region);
    if (found == regexes.regions.end()) return std::nullopt;
    script_region = &found->second;
  }
  return Subject{compiled->regex, bytes, bytes + length, script_region};
}

OnigRegion* host_region() {
  if (!regexes.host_region) regexes.host_region = oniguruma().new_region();
  return regexes.host_region;
}

}  // namespace

namespace detail {

Pattern::~Pattern() { oniguruma().free_regex(regex); }

void Regexes::release() {
  patterns.clear();
  for (const auto& [address, region] : regions) {
    vm::free(region.begin);
    vm::free(region.end);
    vm::free(address);
  }
  regions.clear();
  if (host_region) oniguruma().free_region(host_region, 1);
  host_region = nullptr;
}

}  // namespace detail

void release_regexes() { regexes.release(); }

std::uint32_t bi_reg_new(vm::Args args) {
  const std::optional<std::string> source = vm::read_string(args.u(0));
  const Oniguruma& library = oniguruma();
  if (!source || !library.ready) return 0;
  const auto* bytes = reinterpret_cast<const OnigUChar*>(source->data());
  if (ends_inside_character(bytes, static_cast<std::uint32_t>(source->size()))) return 0;
  regex_t* regex = nullptr;
  OnigErrorInfo error;
  if (library.compile(&regex, bytes, bytes + source->size(), ONIG_OPTION_NONE, library.sjis, library.syntax, &error) !=
      ONIG_NORMAL)
    return 0;
  auto pattern = std::make_unique<detail::Pattern>();
  pattern->regex = regex;
  return regexes.patterns.add(std::move(pattern));
}

std::uint32_t bi_reg_free(vm::Args args) { return regexes.patterns.remove(args.u(0)) ? 1 : 0; }

std::uint32_t bi_reg_search(vm::Args args) {
  const std::uint32_t length = args.u(2);
  const std::optional<Subject> s = subject(args.u(0), args.u(1), length, args.u(5));
  if (!s) return kInvalidArgument;
  const std::uint32_t start = std::min(args.u(3), length), range = std::min(args.u(4), length);
  // A forward search reads characters on from `start` (a backward one from `range`).
  if (ends_inside_character(s->text + start, length - start) || ends_inside_character(s->text + range, length - range))
    return kInvalidArgument;
  OnigRegion* region = s->region ? host_region() : nullptr;
  const int result = oniguruma().search(s->pattern, s->text, s->end, s->text + start, s->text + range, region, ONIG_OPTION_NONE);
  if (region) copy_region_out(args.u(5), *s->region, *region);
  return static_cast<std::uint32_t>(result);
}

std::uint32_t bi_reg_match(vm::Args args) {
  const std::uint32_t length = args.u(2);
  const std::optional<Subject> s = subject(args.u(0), args.u(1), length, args.u(4));
  if (!s) return kInvalidArgument;
  const std::uint32_t at = std::min(args.u(3), length);
  // The library reads characters on from `at` without looking back: an `at` inside a character
  // may leave a lone lead byte at the end as seen from there.
  if (ends_inside_character(s->text + at, length - at)) return kInvalidArgument;
  OnigRegion* region = s->region ? host_region() : nullptr;
  const int result = oniguruma().match(s->pattern, s->text, s->end, s->text + at, region, ONIG_OPTION_NONE);
  if (region) copy_region_out(args.u(4), *s->region, *region);
  return static_cast<std::uint32_t>(result);
}

std::uint32_t bi_match_new(vm::Args) {
  const std::uint32_t record = vm::alloc(16, true);
  if (record != 0) regexes.regions[record] = {};
  return record;
}

std::uint32_t bi_match_free(vm::Args args) {
  const auto found = regexes.regions.find(args.u(0));
  if (found == regexes.regions.end()) return 0;
  vm::free(found->second.begin);
  vm::free(found->second.end);
  vm::free(found->first);
  regexes.regions.erase(found);
  return 1;
}

std::uint32_t bi_match_clear(vm::Args args) {
  const auto found = regexes.regions.find(args.u(0));
  if (found == regexes.regions.end()) return 0;
  detail::ScriptRegion& region = found->second;
  // Every offset −1; the count of registers stays as the last call left it.
  const std::vector<std::int32_t> cleared(region.count, -1);
  vm::write_bytes(region.begin, cleared.data(), region.count * 4);
  vm::write_bytes(region.end, cleared.data(), region.count * 4);
  return 1;
}

}  // namespace vorane::runtime
