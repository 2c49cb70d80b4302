#include "webserver/tests/JpegDecode.h"

#include <cstdio>

#include <jpeglib.h>

Decoded DecodeJpeg(const std::string& data) {
  Decoded d;
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return d;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  d.width = static_cast<int>(info.output_width);
  d.height = static_cast<int>(info.output_height);
  d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &d.rgb[static_cast<size_t>(info.output_scanline) * d.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return d;
}

