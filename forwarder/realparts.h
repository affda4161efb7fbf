#pragma once
// The rooms of a real run: the storage and SMTP outputs, the mail text with
// the rich-text renderer, the abnormal-end report, the address conversion and
// the after-processing script, each behind the engine's RunParts.
#include <memory>

#include "forwarder/runparts.h"

namespace parvane::forwarder {

std::unique_ptr<RunParts> MakeRealRunParts();

}  // namespace parvane::forwarder
