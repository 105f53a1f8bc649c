// PNG writing through libpng, its bytes going to a mediahost output file.
#include "tools/mediahost/MediaPng.h"

#include <png.h>

#include <string>

#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"

namespace {

// What went wrong inside libpng: its own message, or the output file's.
struct PngWriter {
  MediaOutputFile* out;
  std::string error;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    writer->out->write(data, length);
  } catch (const MediaFailure& failure) {
    writer->error = failure.message;
    failed = true;
  }
  // Outside the handler: png_error does not return.
  if (failed) png_error(png, "write failed");
}

void Flush(png_structp) {}

// libpng's own messages are kept for the one line mediahost prints.
void OnError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  if (writer->error.empty()) writer->error = writer->out->path() + ": libpng: " + message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

void MediaWritePng(MediaOutputFile* out, const std::vector<uint8_t>& rgb, int32_t width, int32_t height) {
  PngWriter writer{out, ""};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    MediaFail(out->path() + ": libpng could not start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    MediaFail(writer.error.empty() ? out->path() + ": libpng failed while writing" : writer.error);
  }
  png_set_write_fn(png, &writer, WriteBytes, Flush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t row = 0; row < height; ++row)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(row) * size_t(width) * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}
