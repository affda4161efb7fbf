#pragma once
// The picture library's exception kinds. Every message is English ASCII text.
#include "platform/classlib/exception.h"

namespace parvane::pictures {

using classlib::Exception;

// Pixel-format and size errors of bitmaps.
PARVANE_DECLARE_EXCEPTION(ELinearBitmap, Exception);
// No registered loader takes an extension.
PARVANE_DECLARE_EXCEPTION(EUnsupportedFileFormat, Exception);
// Input/output failures of the library's own streams.
using classlib::EInOutError;
// A stream constructed with bad arguments.
PARVANE_DECLARE_EXCEPTION(EStreamCreate, Exception);

// Raised for every kind of corrupt compressed data.
[[noreturn]] void raiseCompressedDataError();

}  // namespace parvane::pictures
