#pragma once
// The step the run is in: every step sets it before it starts; the error entry
// of the log and [ABENDLOG] carry it. "9999" (an abnormal end was reported or
// its report suppressed) is final: it stops the end-of-run saves.
#include <string>
#include <string_view>

namespace parvane::forwarder {

inline constexpr std::string_view kStepAbendReported = "9999";

class StepCode {
 public:
  void Set(std::string_view code) { code_ = code; }
  const std::string& Get() const { return code_; }
  bool AbendReported() const { return code_ == kStepAbendReported; }

 private:
  std::string code_ = "0000";
};

}  // namespace parvane::forwarder
