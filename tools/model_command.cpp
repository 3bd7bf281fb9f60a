// `vorane-tool model [--scale S] IN.obj OUT`: a Wavefront OBJ file (and its MTL) as a model
// file of the 3D renderer. OBJ is right-handed with counter-clockwise fronts; our view looks
// down +z with y up, so z is negated and every triangle's winding reversed. One vertex per
// distinct (position, normal) pair keeps hard edges where the OBJ splits normals (the model
// file's vertices carry no texture coordinates: those are per corner). Nothing is written
// unless the whole model fits the format.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tiny_obj_loader.h>

#include "tools/tools.h"

namespace vorane::tools {
namespace {

constexpr std::size_t kFormatLimit = 65535;   // 16-bit counts and indices
constexpr std::size_t kDrawLimit = 8192;      // the renderer's vertex and triangle lists
constexpr int kMaterialLimit = 255;           // 255 is "no material"

// Numbers are appended as their in-memory bytes, so the file's integers and floats are in the
// host's own byte order.
void put(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }

int fail(const std::string& message) {
  std::fprintf(stderr, "vorane-tool model: %s\n", message.c_str());
  return 1;
}

// Each Kd channel is clamped to [0, 1], with NaN treated as 0, scaled to 0..255 and packed with
// red highest. For example, (1, 0.5, 0) gives 255, lround(127.5) = 128 and 0, so the result is
// 0x00FF8000.
std::uint32_t colour_of(const float kd[3]) {
  std::uint32_t c = 0;
  for (int i = 0; i < 3; ++i) {
    const float k = std::isnan(kd[i]) ? 0.0f : std::fmin(std::fmax(kd[i], 0.0f), 1.0f);
    c = c << 8 | static_cast<std::uint32_t>(std::lround(k * 255.0f));
  }
  return c;
}

}  // namespace

int run_model(int argc, char** argv) {
  float scale = 1;
  int at = 1;
  // --scale is accepted only as the first argument and only when a value follows it.
  if (at + 1 < argc && std::strcmp(argv[at], "--scale") == 0) {
    char* end = nullptr;
    scale = std::strtof(argv[at + 1], &end);
    // The value must be a whole number string with no trailing characters, finite and non-zero; a
    // negative scale is accepted.
    if (end == argv[at + 1] || *end != '\0' || !std::isfinite(scale) || scale == 0) {
      std::fprintf(stderr, "vorane-tool model: --scale needs a finite non-zero number\n");
      return 2;
    }
    at += 2;
  }
  if (argc - at != 2) {
    std::fprintf(stderr,
                 "usage: vorane-tool model [--scale S] IN.obj OUT\n"
                 "Writes the model file (positions (x, y, -z) x S, triangles turned to face the\n"
                 "camera, texture coordinates (u, 1 - v), material ids = MTL order, 255 none) and\n"
                 "prints each material: id, name, Kd as 0x00RRGGBB, map_Kd.\n");
    return 2;
  }
  const std::string in = argv[at], out_path = argv[at + 1];

  tinyobj::ObjReaderConfig config;
  // Triangulation is requested so that every face should arrive with three corners; the check
  // below refuses any face that does not.
  config.triangulate = true;
  config.vertex_color = false;
  // MTL files are looked for in the OBJ file's own folder.
  config.mtl_search_path = std::filesystem::path(in).parent_path().string();
  tinyobj::ObjReader reader;
  if (!std::filesystem::is_regular_file(in)) return fail("cannot read " + in);
  if (!reader.ParseFromFile(in, config)) return fail(in + ": " + reader.Error());
  if (!reader.Warning().empty()) std::fprintf(stderr, "vorane-tool model: warning: %s", reader.Warning().c_str());
  const tinyobj::attrib_t& attrib = reader.GetAttrib();
  const auto& materials = reader.GetMaterials();
  // Ids run from 0 to 254 because 255 means "no material", so a 256th material is refused.
  if (materials.size() > static_cast<std::size_t>(kMaterialLimit))
    return fail("more than 255 materials (" + std::to_string(materials.size()) + ")");

  struct Corner {
    std::uint16_t vertex;
    float u, v;
  };
  // A missing normal has index -1, so corners without normals that share a position share one
  // vertex.
  std::map<std::pair<int, int>, std::uint16_t> vertex_of;  // (position, normal) → vertex
  std::vector<float> positions;                            // x, y, z per vertex
  std::string faces;
  std::size_t face_count = 0;
  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    std::size_t index = 0;
    const auto& mesh = shape.mesh;
    for (std::size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
      const std::size_t corners = mesh.num_face_vertices[f];
      if (corners != 3) return fail("a face of " + std::to_string(corners) + " corners could not be triangulated");
      Corner c[3];
      for (int k = 0; k < 3; ++k) {
        const tinyobj::index_t& i = mesh.indices[index + static_cast<std::size_t>(k)];
        // Each corner's position index is checked against the attribute array before it is used.
        if (i.vertex_index < 0 || static_cast<std::size_t>(i.vertex_index) * 3 + 2 >= attrib.vertices.size())
          return fail("a face names a position that does not exist");
        const auto key = std::make_pair(i.vertex_index, i.normal_index);
        auto found = vertex_of.find(key);
        if (found == vertex_of.end()) {
          // The count is checked before insertion, so vertex ids stay within 0..65534 and fit the
          // 16-bit field.
          if (vertex_of.size() >= kFormatLimit) return fail("more than 65535 vertices");
          found = vertex_of.emplace(key, static_cast<std::uint16_t>(vertex_of.size())).first;
          const float* p = &attrib.vertices[static_cast<std::size_t>(i.vertex_index) * 3];
          positions.insert(positions.end(), {p[0] * scale, p[1] * scale, -p[2] * scale});
        }
        c[k].vertex = found->second;
        c[k].u = c[k].v = 0;
        if (i.texcoord_index >= 0 && static_cast<std::size_t>(i.texcoord_index) * 2 + 1 < attrib.texcoords.size()) {
          c[k].u = attrib.texcoords[static_cast<std::size_t>(i.texcoord_index) * 2];
          // Texture coordinates are optional; a corner without them gets (0, 0), and v is flipped
          // to 1 - v.
          c[k].v = 1.0f - attrib.texcoords[static_cast<std::size_t>(i.texcoord_index) * 2 + 1];
        }
      }
      index += corners;
      if (++face_count > kFormatLimit) return fail("more than 65535 faces");
      // A face without a material id gets -1, and any id outside 0..254 becomes 255.
      const int id = f < mesh.material_ids.size() ? mesh.material_ids[f] : -1;
      const std::uint8_t material = id >= 0 && id < kMaterialLimit ? static_cast<std::uint8_t>(id) : 255;
      // Reversed winding: corners 0, 2, 1.
      for (int k : {0, 2, 1}) put(faces, &c[k].vertex, 2);
      // Each face record is 3 vertex ids (6 bytes), 3 (u, v) float pairs (24 bytes) and 1 material
      // byte, 31 bytes in all.
      for (int k : {0, 2, 1}) put(faces, &c[k].u, 4), put(faces, &c[k].v, 4);
      put(faces, &material, 1);
    }
  }
  if (face_count == 0) return fail(in + ": no faces");
  float radius = 0;
  for (std::size_t i = 0; i < positions.size(); i += 3)
    radius = std::fmax(radius, std::sqrt(positions[i] * positions[i] + positions[i + 1] * positions[i + 1] +
                                         positions[i + 2] * positions[i + 2]));
  // The radius is the largest distance of a scaled vertex from the origin, rounded up. For
  // example, (3, 4, 0) gives 5, and (1, 1, 1) gives 1.732, which rounds to 2.
  radius = std::ceil(radius);

  std::string file;
  // The limits checked above keep both counts within 16 bits.
  const std::uint16_t nv = static_cast<std::uint16_t>(vertex_of.size()), nf = static_cast<std::uint16_t>(face_count);
  // The file is an 8-byte header, 12 bytes per vertex, then the faces. One triangle with 3
  // vertices gives 8 + 36 + 31 = 75 bytes.
  put(file, &nv, 2), put(file, &nf, 2), put(file, &radius, 4);
  put(file, positions.data(), positions.size() * sizeof(float));
  file += faces;
  {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      // A partly written file is deleted, so nothing is left behind on failure.
      std::filesystem::remove(out_path, ignored);
      return fail("cannot write " + out_path);
    }
  }
  // The draw limit is only a warning; the file has already been written.
  if (nv > kDrawLimit || nf > kDrawLimit)
    std::fprintf(stderr, "vorane-tool model: warning: %u vertices, %u faces: more than the 8192 one object can draw\n",
                 nv, nf);
  for (std::size_t m = 0; m < materials.size(); ++m)
    std::printf("%zu %s 0x%08X %s\n", m, materials[m].name.c_str(), colour_of(materials[m].diffuse),
                materials[m].diffuse_texname.c_str());
  return 0;
}

}  // namespace vorane::tools
