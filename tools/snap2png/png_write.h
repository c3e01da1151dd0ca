// Writes an RGB picture as a PNG file through libpng.
#pragma once

#include <string>

#include "tools/snap2png/render.h"

bool WritePng(const std::string& path, const RgbImage& img, std::string& error);
