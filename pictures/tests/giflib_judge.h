#pragma once
// giflib as the independent judge of what our writer makes: every frame of a
// GIF decoded by DGifSlurp, and the image data giflib's own encoder writes for
// a row of pixels.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/tests/gif_fixtures.h"

namespace giftest {

struct JudgedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<GifColorType> colors;  // local table, else global
  std::vector<uint8_t> pixels;       // de-interlaced, row 0 first
  std::vector<std::pair<int, std::string>> extensions;  // function code, bytes of all its blocks
};

struct JudgedGif {
  int screenWidth = 0, screenHeight = 0, background = 0;
  std::vector<GifColorType> globalColors;
  std::vector<JudgedFrame> frames;
};

// False when giflib refuses the data.
inline bool giflibSlurp(const std::string& data, JudgedGif& out) {
  GiflibMemorySource source(data);
  GifFileType* gif = source.open();
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    out.background = gif->SBackGroundColor;
    if (gif->SColorMap) out.globalColors.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& im = gif->SavedImages[i];
      JudgedFrame f;
      f.left = im.ImageDesc.Left;
      f.top = im.ImageDesc.Top;
      f.width = im.ImageDesc.Width;
      f.height = im.ImageDesc.Height;
      f.interlaced = im.ImageDesc.Interlace;
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
      if (map) f.colors.assign(map->Colors, map->Colors + map->ColorCount);
      f.pixels.assign(im.RasterBits, im.RasterBits + static_cast<size_t>(f.width) * f.height);
      for (int e = 0; e < im.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = im.ExtensionBlocks[e];
        if (b.Function != CONTINUE_EXT_FUNC_CODE) f.extensions.push_back({b.Function, {}});
        if (!f.extensions.empty())
          f.extensions.back().second.append(reinterpret_cast<const char*>(b.Bytes), static_cast<size_t>(b.ByteCount));
      }
      out.frames.push_back(std::move(f));
    }
  }
  int err = 0;
  DGifCloseFile(gif, &err);
  return ok;
}

// The image data (code-size byte, sub-blocks, terminator) that giflib's
// EGifPutLine writes for these pixels, row after row as given.
inline std::string giflibImageData(int width, int height, const std::vector<uint8_t>& pixels, int colorBits) {
  std::string out;
  GifFileType* gif = giflibOpenWriter(out);
  ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
  EGifPutScreenDesc(gif, width, height, colorBits, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  const size_t start = out.size();
  std::vector<GifPixelType> line(pixels.begin(), pixels.end());  // giflib masks it in place
  EGifPutLine(gif, line.data(), static_cast<int>(line.size()));
  const size_t end = out.size();
  int err = 0;
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  // What follows the image data is the trailer only.
  if (out.size() != end + 1 && out.size() != end) throw std::runtime_error("giflib wrote more than expected");
  return out.substr(start - 1, end - start + 1);
}

}  // namespace giftest
