#pragma once
// The root of the class library's object model: anything that a string list
// line can carry as its object, or that is handed around as an event's sender.
#include <functional>

namespace parvane::classlib {

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event that reports the object it came from.
using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace parvane::classlib
