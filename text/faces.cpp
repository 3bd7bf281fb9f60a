// Installed faces through fontconfig: one catalogue of the scalable faces, read once, which
// names, weights, spacing and Japanese coverage are looked up in. The Windows face names games
// ask for resolve through an alias table to the Japanese faces a Linux system has.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/platform.h"
#include "text/text.h"

namespace vorane::text {
namespace {

// One entry per scalable face fontconfig lists. The weight is on the OpenType scale, and the
// families keep fontconfig's order, so families.front() is the name that family_of and
// list_fixed_pitch_families fall back on.
struct CatalogueFace {
  FaceFile file;
  std::vector<std::string> families;  // every name of the family, UTF-8
  std::string japanese_family;        // the name tagged "ja", if any
  bool upright = true;
  bool true_type = false;             // TrueType outlines (not CFF, not bitmaps)
  bool fixed_pitch = false;           // spacing mono or dual
  bool japanese = false;              // covers the Japanese orthography
};

// Returns an empty catalogue when FcInit or FcFontList fails. Otherwise it keeps each listed face
// that is scalable, has a file and has at least one family name.
std::vector<CatalogueFace> read_catalogue() {
  std::vector<CatalogueFace> faces;
  if (!FcInit()) return faces;
  // An empty pattern matches every installed face. The object set limits each listed pattern to
  // these properties, so only they can be read below.
  FcPattern* all = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                         FC_SCALABLE, FC_OUTLINE, FC_SPACING, FC_FONTFORMAT, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(nullptr, all, fields);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(all);
  if (!set) return faces;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcBool scalable = FcFalse;
    FcChar8* file = nullptr;
    // A face whose scalable property is missing or false is skipped, so bitmap-only faces never
    // enter the catalogue.
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    CatalogueFace face;
    face.file.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(p, FC_INDEX, 0, &face.file.index);
    // A face that reports no weight counts as regular.
    double weight = FC_WEIGHT_REGULAR;
    FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
    // fontconfig weights are doubles; the cast truncates a fractional one before the conversion to
    // the OpenType scale.
    face.file.weight = FcWeightToOpenType(static_cast<int>(weight));
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    // A missing slant counts as upright; italic and oblique both count as not upright.
    face.upright = slant == FC_SLANT_ROMAN;
    FcChar8* name = nullptr;
    // FC_FAMILY and FC_FAMILYLANG are parallel lists: the k-th language tags the k-th name. Only
    // the first name tagged "ja" is kept.
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
      face.families.emplace_back(reinterpret_cast<const char*>(name));
      FcChar8* lang = nullptr;
      if (FcPatternGetString(p, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(lang)) == "ja" && face.japanese_family.empty())
        face.japanese_family = face.families.back();
    }
    // A face with no family name could never be found by name, so it is dropped.
    if (face.families.empty()) continue;
    FcChar8* format = nullptr;
    FcBool outline = FcFalse;
    // Both conditions are needed: the format must be "TrueType" and the outline property true.
    face.true_type = FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                     std::string_view(reinterpret_cast<const char*>(format)) == "TrueType" &&
                     FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && outline;
    int spacing = FC_PROPORTIONAL;
    // A face that reports no spacing counts as proportional.
    face.fixed_pitch = FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch &&
                       (spacing == FC_MONO || spacing == FC_DUAL);
    FcLangSet* langs = nullptr;
    // Anything but FcLangDifferentLang counts, so a Japanese entry that differs only in territory
    // still marks the face Japanese.
    face.japanese = FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch &&
                    FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
    faces.push_back(std::move(face));
  }
  FcFontSetDestroy(set);
  // A stable order, so that equal weights always pick the same file.
  std::sort(faces.begin(), faces.end(), [](const CatalogueFace& a, const CatalogueFace& b) {
    // family_face keeps the earlier of two equally ranked faces, so ties go to the lowest path,
    // then the lowest index.
    return std::tie(a.file.path, a.file.index) < std::tie(b.file.path, b.file.index);
  });
  return faces;
}

const std::vector<CatalogueFace>& catalogue() {
  // The catalogue is read on the first call only, and the static's initialisation is thread-safe.
  // Faces installed later are not seen.
  static const std::vector<CatalogueFace> faces = read_catalogue();
  return faces;
}

// The family's face nearest to the weight, upright ones first; nullopt when no face has the name.
std::optional<FaceFile> family_face(std::string_view family, int weight) {
  // Faces are ranked by the pair (not upright, weight distance), so an upright face beats every
  // slanted one. Asking 700 with an upright 400 and an italic 700: (0,300) < (1,0), so the upright
  // 400 wins. The strict < keeps the earlier face on a tie.
  const CatalogueFace* best = nullptr;
  for (const CatalogueFace& face : catalogue()) {
    // The name is compared with every family name of the face, so a name fontconfig lists in any
    // language matches.
    const bool named = std::any_of(face.families.begin(), face.families.end(),
                                   [&](const std::string& n) { return platform::equal_ignoring_ascii_case(n, family); });
    if (!named) continue;
    if (!best || std::make_pair(!face.upright, std::abs(face.file.weight - weight)) <
                     std::make_pair(!best->upright, std::abs(best->file.weight - weight)))
      best = &face;
  }
  if (!best) return std::nullopt;
  return best->file;
}

// The Windows names and the installed families that stand in for them, in order of preference.
struct Alias {
  // The array slots are fixed in number; unlisted slots are value-initialised to null, which
  // find_alias and alias_face skip.
  std::array<const char*, 5> names;    // UTF-8, ASCII case ignored
  std::array<const char*, 4> targets;
};
// kAliases[0] must stay the ＭＳ ゴシック entry, because find_face uses it for every unknown name.
constexpr Alias kAliases[] = {
    {{"ＭＳ ゴシック", "MS Gothic"}, {"IPAGothic", "VL Gothic", "Noto Sans CJK JP"}},
    {{"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic", "メイリオ", "Meiryo"},
     {"IPAPGothic", "VL PGothic", "Noto Sans CJK JP", "IPAGothic"}},
    {{"ＭＳ 明朝", "MS Mincho"}, {"IPAMincho", "Noto Serif CJK JP", "IPAGothic", "VL Gothic"}},
    {{"ＭＳ Ｐ明朝", "MS PMincho"}, {"IPAPMincho", "IPAMincho", "Noto Serif CJK JP", "IPAPGothic"}},
};

// Returns the first alias that has any name matching; null when none matches, including for an
// empty name.
const Alias* find_alias(std::string_view utf8_name) {
  for (const Alias& alias : kAliases)
    for (const char* name : alias.names)
      if (name && platform::equal_ignoring_ascii_case(name, utf8_name)) return &alias;
  return nullptr;
}

// Targets are tried in order of preference. The first installed family gives its face nearest the
// weight.
std::optional<FaceFile> alias_face(const Alias& alias, int weight) {
  for (const char* target : alias.targets)
    if (target)
      if (auto face = family_face(target, weight)) return face;
  return std::nullopt;
}

// fontconfig's own choice for a name, when neither the name nor the aliases are installed.
std::optional<FaceFile> matched_face(std::string_view utf8_name, int weight) {
  // Builds a pattern asking for the family (when one is given), Japanese coverage, the weight and
  // a scalable face. It runs the config and default substitutions that FcFontMatch expects, and
  // returns the matched file.
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!utf8_name.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(utf8_name).c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // The OpenType weight is converted back to fontconfig's scale for the pattern.
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::optional<FaceFile> face;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // The index starts at 0 and the weight at the requested one. Each is replaced when the match
    // reports its own.
    face = FaceFile{reinterpret_cast<const char*>(file), 0, weight};
    FcPatternGetInteger(match, FC_INDEX, 0, &face->index);
    double w = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(match, FC_WEIGHT, 0, &w) == FcResultMatch) face->weight = FcWeightToOpenType(static_cast<int>(w));
  }
  // The match is destroyed only after its file name has been read into face.
  if (match) FcPatternDestroy(match);
  return face;
}

// The faces fontconfig would fall back to for a family, with what each covers; read once per
// family.
struct FallbackFace {
  // The file's weight is always 400 here, whatever the face's real weight.
  FaceFile file;
  // The character set points into a pattern of FallbackList::set. Sets are never destroyed, so the
  // pointer stays usable.
  FcCharSet* characters;  // owned by the set below
};
struct FallbackList {
  FcFontSet* set = nullptr;
  std::vector<FallbackFace> faces;
};

// Each family's list is built once, under the mutex, and kept for good, even an empty one (for
// example when FcInit fails); it is never retried. References into a std::map stay valid after
// later insertions, so the returned reference outlives the lock.
const FallbackList& fallback_list(const std::string& family) {
  static std::mutex mutex;
  static std::map<std::string, FallbackList> lists;
  std::lock_guard lock(mutex);
  // The empty entry is inserted first. When it already existed, the list was built earlier and is
  // returned as it is.
  auto [it, added] = lists.try_emplace(family);
  if (!added || !FcInit()) return it->second;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // With trim false, FcFontSort returns every font ordered by closeness to the pattern, and no
  // coverage set is wanted back.
  it->second.set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!it->second.set) return it->second;
  for (int i = 0; i < it->second.set->nfont; ++i) {
    FcPattern* p = it->second.set->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* characters = nullptr;
    FcBool scalable = FcFalse;
    // Unlike the catalogue, a face that reports no scalable property is kept. Only a face
    // explicitly marked not scalable is dropped, along with faces lacking a file or a character
    // set.
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(p, FC_CHARSET, 0, &characters) != FcResultMatch ||
        (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable))
      continue;
    FallbackFace face{{reinterpret_cast<const char*>(file), 0, 400}, characters};
    FcPatternGetInteger(p, FC_INDEX, 0, &face.file.index);
    it->second.faces.push_back(std::move(face));
  }
  return it->second;
}

// Returns the first family name of the catalogue face with the same path and index. It returns an
// empty string when the file is not in the catalogue, and fallback_list then takes that empty
// string as a family like any other.
std::string family_of(const FaceFile& file) {
  for (const CatalogueFace& face : catalogue())
    if (face.file.path == file.path && face.file.index == file.index) return face.families.front();
  return {};
}

}  // namespace

// The order is: the converted name as an installed family, its alias targets, the ＭＳ ゴシック targets,
// fontconfig's match for the name, then fontconfig's match with no name. nullopt comes back only
// when all of these fail.
std::optional<FaceFile> find_face(std::string_view face_name, int weight) {
  // The name is cut at its first NUL. find returns npos when there is none, so min keeps the whole
  // view.
  const std::string_view name = face_name.substr(0, std::min(face_name.find('\0'), face_name.size()));
  // A failed CP932 conversion gives an empty name. That skips the family lookup, matches no alias,
  // and leaves the family out of the fontconfig pattern.
  const std::string utf8 = platform::cp932_to_utf8(name).value_or(std::string());
  if (!utf8.empty())
    if (auto face = family_face(utf8, weight)) return face;
  if (const Alias* alias = find_alias(utf8))
    if (auto face = alias_face(*alias, weight)) return face;
  // Unknown names get the ＭＳ ゴシック face, as the system substitutes for them.
  if (auto face = alias_face(kAliases[0], weight)) return face;
  if (auto face = matched_face(utf8, weight)) return face;
  return matched_face({}, weight);
}

// Returns the first family name of the first installed target at weight 400. It is empty when the
// name is no alias or no target is installed.
std::string alias_family(std::string_view utf8_name) {
  const Alias* alias = find_alias(utf8_name);
  if (!alias) return {};
  const std::optional<FaceFile> face = alias_face(*alias, 400);
  return face ? family_of(*face) : std::string();
}

// The fallback list is keyed on the primary's family name. The first listed face, other than the
// primary itself, whose character set holds c wins.
std::optional<FaceFile> fallback_face(const FaceFile& primary, char32_t c) {
  const std::string family = family_of(primary);
  for (const FallbackFace& face : fallback_list(family).faces)
    if (!(face.file.path == primary.path && face.file.index == primary.index) &&
        FcCharSetHasChar(face.characters, static_cast<FcChar32>(c)))
      return face.file;
  return std::nullopt;
}

// Collects the CP932 names of Japanese fixed-pitch TrueType faces, preferring the name tagged
// "ja", sorted and without duplicates.
std::vector<std::string> list_fixed_pitch_families() {
  std::vector<std::string> names;
  for (const CatalogueFace& face : catalogue()) {
    if (!face.true_type || !face.fixed_pitch || !face.japanese) continue;
    const std::string& utf8 = face.japanese_family.empty() ? face.families.front() : face.japanese_family;
    // Empty names and names beginning with '@' are left out.
    if (utf8.empty() || utf8[0] == '@') continue;
    const std::optional<std::string> name = platform::utf8_to_cp932(utf8);
    // Names that do not convert to CP932, or that convert to nothing or to more than 31 bytes, are
    // left out.
    if (!name || name->empty() || name->size() > 31) continue;
    names.push_back(*name);
  }
  // Several faces of one family give the same name; unique only removes adjacent repeats, hence
  // the sort first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace vorane::text
