#pragma once
/* What an image plug-in library and the plug-in loader exchange. A plug-in is
   a shared library that exports PictureFilterPlugin; the loader calls it once,
   after loading the library, to learn its filters and functions. Plain C, so
   that a plug-in needs no part of this library. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exchange format version a plug-in answers. */
#define PICTURE_PLUGIN_VERSION 1

/* Format codes: the low four bits are the bytes (or planes) per pixel; the
   high four bits 0 for packed pixels, 1 for separate planes, 2 for the one
   code 0x21 (16-bit gray, low byte first). */
enum {
  PluginGray8 = 0x01,
  PluginBGR24 = 0x03,
  PluginBGRX32 = 0x04,
  PluginPlanes = 0x10,
  PluginGray16 = 0x21,
};

/* One picture. Rows follow one another BytesPerLine bytes apart (planes:
   each plane is Height rows of BytesPerLine bytes, plane after plane).
   Palette: 256 blue-green-red triples for 8-bit pictures, or null for grays.
   Last is 0 when saving. */
typedef struct PluginImage {
  int32_t Width;
  int32_t Height;
  int32_t BytesPerLine;
  int32_t Format;
  void* Pixels;
  void* Palette;
  int32_t Last;
} PluginImage;

/* 0 for success; 2 cannot open the file, 3 bad picture data, 4 pixel format
   not supported, 5 cannot close the file; other codes are the plug-in's own.
   Extension: a 261-byte buffer holding the extension (without the dot). */
typedef int32_t (*PluginLoadFunction)(const char* fileName, char* extension, PluginImage* image);
typedef int32_t (*PluginSaveFunction)(const char* fileName, char* extension, PluginImage* image);
/* Frees what a load put into the record; called after every load, also a failed one. */
typedef void (*PluginReleaseFunction)(PluginImage* image);

typedef struct PluginExports {
  const char* LoadFilter; /* e.g. "Pictures (*.ABC;*.ABD)|*.ABC;*.ABD", or null */
  const char* SaveFilter;
  PluginLoadFunction Load;
  PluginSaveFunction Save;
  PluginReleaseFunction Release;
} PluginExports;

/* Fills exports and answers PICTURE_PLUGIN_VERSION. */
typedef int32_t (*PictureFilterPluginFunction)(PluginExports* exports);
#define PICTURE_PLUGIN_ENTRY "PictureFilterPlugin"

#ifdef __cplusplus
}
#endif
