// gload: the extension rule, the slot rule shared with galloc, the LoadPlane message, BMP
// planes keeping their file name, and pictures read from an archive through the file layer.
#include <cstring>

#include "files/files.h"
#include "image_test_support.h"
#include "support/temp_dir.h"

namespace vorane::graphics {
namespace {

using namespace testing;
using testing_support::TempDir;

// Fixture for gload; through ImageFileTest, names are read as plain files, and each test gets its
// own temporary folder.
class ImageLoad : public ImageFileTest {
 protected:
  // gload(slot, name) with the name in script memory.
  std::uint32_t gload(std::int64_t slot, const std::string& name) {
    // The block also holds the terminating NUL, so gload reads a C string of exactly name.size()
    // characters.
    ScriptBlock text(static_cast<std::uint32_t>(name.size() + 1));
    std::memcpy(text.as<char>(), name.c_str(), name.size() + 1);
    return call(bi_gload, {slot, text.address()});
  }
  // Headless, the reporter writes the message as one line.
  std::string failure(const std::string& name) {
    // This is the expected stderr for one failed load: a summary line, then the reporter's line
    // ending with the name exactly as it was passed to gload. Tests compare the whole capture
    // against these strings joined in call order.
    return "vorane: the image file could not be read or decoded\n"
           "ERROR : Error: LoadPlane : 画像ファイルの読み込みに失敗しました。 | File : " + name + "\n";
  }
  TempDir dir;
};

TEST_F(ImageLoad, TheLastFourCharactersChooseTheFormat) {
  struct Case {
    const char* name;
    ImageFormat format;
  };
  // Only the last four characters count, compared without case: ".png" gives PNG and ".jpg" gives
  // JPEG. Anything else is BMP, including "b.jpeg" (last four "jpeg"), "png" (only three
  // characters), the empty name, and ".png" in the middle of a path.
  const Case cases[] = {{"a.png", ImageFormat::png}, {"A.PNG", ImageFormat::png}, {"x.Jpg", ImageFormat::jpeg},
                        {"b.jpeg", ImageFormat::bmp}, {"c.bmp", ImageFormat::bmp}, {"png", ImageFormat::bmp},
                        {".png", ImageFormat::png},  {"", ImageFormat::bmp},       {"dir.png\\pic", ImageFormat::bmp}};
  for (const Case& c : cases) EXPECT_EQ(image_format(c.name), c.format) << c.name;
}

TEST_F(ImageLoad, UpperCasePngLoadsAndJpegIsTriedAsBmp) {
  const Bytes png = file_bytes(suite("pngsuite/png/basn2c08.png"));
  write_file(dir / "PIC.PNG", png);
  write_file(dir / "pic.jpeg", file_bytes(suite("jpeg/testorig.jpg")));
  // Slot 7 is given directly. An RGB PNG comes back as a 24-bit plane, and its record keeps an
  // empty file name.
  ASSERT_EQ(gload(7, dir / "PIC.PNG"), 1u);
  ASSERT_TRUE(plane(7));
  EXPECT_EQ(plane(7)->bpp, 24);
  EXPECT_STREQ(plane(7)->record->file_name, "");

  ::testing::internal::CaptureStderr();
  // By the extension rule, the JPEG bytes in "pic.jpeg" go to the BMP reader, so the load fails
  // and reports.
  EXPECT_EQ(gload(7, dir / "pic.jpeg"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), failure(dir / "pic.jpeg"));
  EXPECT_EQ(plane(7), nullptr);  // the plane that was there is gone
}

TEST_F(ImageLoad, SlotRuleAndFailures) {
  const std::string bmp = suite("bmpsuite/g/pal8.bmp");
  ScriptBlock variable(4);
  // The slot argument here is a script address, so gload picks the slot and stores it in that
  // variable. The first call stores 1023; the second, with 1023 now holding a plane, stores 1022.
  ASSERT_EQ(gload(variable.address(), bmp), 1u);
  EXPECT_EQ(*variable.as<std::int32_t>(), 1023);
  // A BMP plane keeps the path it was loaded from, unlike the PNG plane above.
  EXPECT_STREQ(plane(1023)->record->file_name, bmp.c_str());
  ASSERT_EQ(gload(variable.address(), bmp), 1u);
  EXPECT_EQ(*variable.as<std::int32_t>(), 1022);

  // This call runs before capture begins, so its output is not compared.
  EXPECT_EQ(call(bi_gload, {3, 0}), 0u);  // null name: no message
  ::testing::internal::CaptureStderr();
  // An empty file, a two-byte file named as PNG, and a path that does not exist each produce the
  // same message, in call order.
  write_file(dir / "empty.jpg", {});
  write_file(dir / "text.png", {'n', 'o'});
  EXPECT_EQ(gload(3, dir / "empty.jpg"), 0u);
  EXPECT_EQ(gload(3, dir / "text.png"), 0u);
  EXPECT_EQ(gload(3, dir / "absent.bmp"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            failure(dir / "empty.jpg") + failure(dir / "text.png") + failure(dir / "absent.bmp"));
}

TEST_F(ImageLoad, PicturesComeFromArchivesAndCompressedFiles) {
  const Bytes png = file_bytes(suite("pngsuite/png/basn3p08.png"));
  // The archive member is stored under a backslash path. The loop below expects
  // "data/pics/inner.png" to resolve to it through data.bin in the same folder.
  const std::optional<std::string> archive =
      files::build_archive({{"pics\\inner.png", std::string(png.begin(), png.end())}}, 1234);
  ASSERT_TRUE(archive);
  write_file(dir / "data.bin", Bytes(archive->begin(), archive->end()));
  // "packed.png" holds the PNG bytes compressed, and gload is expected to read them as the plain
  // PNG.
  write_file(dir / "packed.png", files::compress(png));
  std::unique_ptr<Plane> direct = decode(decode_png, png);
  ASSERT_TRUE(direct);
  for (const std::string& name : {dir / "data/pics/inner.png", dir / "packed.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(gload(5, name), 1u);
    // Both routes must give the same pixels as decoding the bytes directly.
    EXPECT_EQ(pixels(*plane(5)), pixels(*direct));
  }
}

}  // namespace
}  // namespace vorane::graphics
