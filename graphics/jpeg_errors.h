// libjpeg's error handling as both JPEG codecs use it: fatal errors jump back to the codec's
// setjmp (what must be released lives outside the frames the jump leaves), warnings and
// messages are dropped. Include after <cstdio> and <jpeglib.h>. Internal to graphics/.
#pragma once

#include <csetjmp>

namespace vorane::graphics::detail {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] inline void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Fills `errors` and returns what the codec's `err` field takes.
inline jpeg_error_mgr* quiet_jpeg_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.emit_message = [](j_common_ptr, int) {};
  errors.pub.output_message = [](j_common_ptr) {};
  return &errors.pub;
}

}  // namespace vorane::graphics::detail
