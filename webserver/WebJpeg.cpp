/*
 * Compresses packed RGB rows into a JPEG in memory with libjpeg. The library's default fatal-error
 * handler ends the process, so the handler here jumps back into EncodeJpeg instead, which frees
 * its state and returns false.
 */
#include "webserver/WebJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <csetjmp>

namespace {

// The manager must stay the first member: OnJpegError casts the library's pointer to it back to
// the whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

}  // namespace

bool EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, std::string& out) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // With a width of 4, scanline 2 starts at byte 24.
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(info.next_scanline) * width * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The size is final only after jpeg_finish_compress.
  out.assign(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return true;
}

