/*
 * Writes the picture through libpng's simplified interface to a temporary file and renames that
 * over the target, removing the temporary when either step fails.
 */
#include "tools/snap2png/png_write.h"

#include <png.h>

#include <cstdio>

bool WritePng(const std::string& path, const RgbImage& img, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGB;
  // Written beside the target and renamed, so a failed run leaves no half picture.
  std::string tmp = path + ".tmp";
  // A row stride of 0 lets libpng derive it from width and format, so pixels must hold tightly
  // packed rows.
  int ok = png_image_write_to_file(&image, tmp.c_str(), 0, img.pixels.data(), 0, nullptr);
  if (!ok) {
    error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path;
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
