/*
 * Computes a filter by walking its parsed tree: Eval picks a handler by node kind, and the
 * handlers call Eval again for their operands until they reach constants and fields of the data
 * set's current record. EvaluateFilter makes a new Evaluator for each call, so nothing carries
 * over from one record to the next, and FilterAccepts reduces the value to yes or no through
 * Truth. FoldAsciiCase and MatchesMask treat a double-byte CP932 character as a whole, while
 * SUBSTRING and partial comparisons count bytes.
 */
#include "memtable/filterexpr.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "memtable/memerror.h"
#include "platform/classlib/datetime.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {

using classlib::CanOp;
using classlib::ConstType;
using classlib::ExprNode;
using classlib::NodeKind;
using classlib::Variant;

namespace {

[[noreturn]] void Fail(const std::string& text) { throw EMemTableError(text); }
[[noreturn]] void UnknownOperator(CanOp op) { Fail("Unknown operator (" + std::to_string(static_cast<int>(op)) + ")"); }
[[noreturn]] void NotSupported(CanOp op) {
  Fail("Operator not supported (" + std::to_string(static_cast<int>(op)) + ").");
}

// Null is tested before the conversion and counts as false. And, Or and the final verdict all pass
// through here.
bool Truth(const Variant& value) { return !value.IsNull() && value.AsBoolean(); }

// The characters of a CP932 text as units: a single byte, or lead << 8 | trail.
std::vector<unsigned> Units(std::string_view text) {
  // The bytes 83 41 become the one unit 0x8341, so "?" takes the whole character and a trail byte
  // is not mistaken for "[" or a letter. A lead byte at the very end has no partner and stands
  // alone.
  std::vector<unsigned> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (text::isCp932LeadByte(c) && i + 1 < text.size()) {
      units.push_back(static_cast<unsigned>(c) << 8 | static_cast<unsigned char>(text[++i]));
    } else {
      units.push_back(c);
    }
  }
  return units;
}

// Double-byte units lie above 255, so this range test cannot touch them.
unsigned FoldUnit(unsigned u) { return u >= 'a' && u <= 'z' ? u - 32 : u; }

// The set at mask[i] == '[': whether it holds c; i moves past the "]". An
// unterminated set is no set: false is returned with i unchanged.
bool SetMatches(const std::vector<unsigned>& mask, std::size_t& i, unsigned c, bool& isSet) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < mask.size() && mask[j] == '!') {
    negate = true;
    ++j;
  }
  bool hit = false;
  bool first = true;
  // first lets a "]" directly after "[" or "[!" be a member instead of the end: "[]a]" accepts "]"
  // and "A".
  while (j < mask.size() && (mask[j] != ']' || first)) {
    first = false;
    unsigned low = FoldUnit(mask[j]), high = low;
    // A "-" makes a range only when an end other than "]" follows, so "[a-]" holds "A" and "-".
    // Both ends are folded because the caller passes c already folded. A reversed range such as
    // "z-a" holds nothing.
    if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
      high = FoldUnit(mask[j + 2]);
      j += 2;
    }
    if (c >= low && c <= high) hit = true;
    ++j;
  }
  if (j >= mask.size()) {
    isSet = false;
    return false;
  }
  isSet = true;
  i = j + 1;
  // For "[!a]" and "B", hit is false and negate true, which gives a match.
  return hit != negate;
}

int64_t IntegerArg(const Variant& v) { return v.AsInt64(); }

// Cuts control characters as well as spaces; text made up of nothing else becomes empty. The bytes
// are compared unsigned, since as negative chars the bytes of double-byte characters would be cut
// too.
std::string TrimText(std::string_view s, bool left, bool right) {
  std::size_t b = 0, e = s.size();
  if (left) {
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  }
  if (right) {
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  }
  return std::string(s.substr(b, e - b));
}

// Reads the tree without changing it, so one parsed expression can serve many records. The data
// set is held by reference and must outlive the evaluator.
class Evaluator {
 public:
  explicit Evaluator(classlib::TDataSet& dataSet) : dataSet_(dataSet) {}

  Variant Eval(const ExprNode& n) {
    switch (n.kind) {
      case NodeKind::Unary: return Unary(n);
      case NodeKind::Binary: return Binary(n);
      case NodeKind::Compare: return Compare(n);
      case NodeKind::Field:
        // A leaf's operator has to agree with its node kind; a mismatch is raised instead of being
        // evaluated as something else.
        if (n.op != CanOp::Field) UnknownOperator(n.op);
        return dataSet_.FieldByName(n.name)->AsVariant();
      case NodeKind::Const:
        if (n.op != CanOp::Const) UnknownOperator(n.op);
        return Constant(n);
      case NodeKind::Func:
        if (n.op != CanOp::Func) UnknownOperator(n.op);
        return Function(n);
      case NodeKind::ListElem:
        if (n.op != CanOp::ListElem) NotSupported(n.op);
        return List(n);
    }
    return Variant();
  }

 private:
  // Operators fetch their operands through here, so an absent or null one raises an error naming
  // the operator's number instead of being dereferenced.
  const ExprNode& Arg(const ExprNode& n, std::size_t i) {
    if (i >= n.args.size() || !n.args[i]) Fail("Operator not supported (" + std::to_string(static_cast<int>(n.op)) + ").");
    return *n.args[i];
  }

  static Variant Constant(const ExprNode& n) {
    switch (n.constType) {
      case ConstType::Null: return Variant::Null();
      case ConstType::String: return Variant(n.text);
      case ConstType::Integer:
        // 2147483647 stays a 32-bit value, while 2147483648 becomes a 64-bit one.
        if (n.integer >= INT32_MIN && n.integer <= INT32_MAX) return Variant(static_cast<int32_t>(n.integer));
        return Variant(static_cast<long long>(n.integer));
      case ConstType::Float: return Variant(n.real);
    }
    Fail("Unknown fieldtype (" + std::to_string(static_cast<int>(n.constType)) + ")");
  }

  Variant Unary(const ExprNode& n) {
    switch (n.op) {
      case CanOp::IsBlank:
      case CanOp::NotBlank: {
        const bool blank = Eval(Arg(n, 0)).IsClear();
        return Variant(n.op == CanOp::IsBlank ? blank : !blank);
      }
      case CanOp::Not: {
        const Variant v = Eval(Arg(n, 0));
        // Null stays Null under "not", so a condition that yields Null rejects the record both as
        // written and when negated.
        if (v.IsNull()) return v;
        return Variant(!v.AsBoolean());
      }
      case CanOp::Minus: return -Eval(Arg(n, 0));
      case CanOp::Upper:
      case CanOp::Lower: return Variant(FoldAsciiCase(classlib::VarToStr(Eval(Arg(n, 0))), n.op == CanOp::Upper));
      default: return Variant();
    }
  }

  Variant Binary(const ExprNode& n) {
    switch (n.op) {
      // And and Or come before the shared operand evaluation so that they can stop early: when the
      // left side decides, the right side is not evaluated and cannot raise an error. Their result
      // is never Null, because Truth turns Null into false.
      case CanOp::And: return Variant(Truth(Eval(Arg(n, 0))) && Truth(Eval(Arg(n, 1))));
      case CanOp::Or: return Variant(Truth(Eval(Arg(n, 0))) || Truth(Eval(Arg(n, 1))));
      default: break;
    }
    const Variant a = Eval(Arg(n, 0));
    const Variant b = Eval(Arg(n, 1));
    switch (n.op) {
      case CanOp::Eq: return Variant(a == b);
      case CanOp::Ne: return Variant(!(a == b));
      case CanOp::Gt: return Variant((a <=> b) > 0);
      case CanOp::Lt: return Variant((a <=> b) < 0);
      case CanOp::Ge: return Variant((a <=> b) >= 0);
      case CanOp::Le: return Variant((a <=> b) <= 0);
      case CanOp::Add: return a + b;
      case CanOp::Sub: return a - b;
      case CanOp::Mul: return a * b;
      case CanOp::Div: return a / b;
      case CanOp::Mod:
      case CanOp::Rem: return a % b;
      case CanOp::Like: return Variant(MatchesMask(classlib::VarToStr(a), classlib::VarToStr(b)));
      case CanOp::In: {
        // List hands over a list of one item as a bare value, so "in" becomes a plain equality
        // here.
        if (!b.IsArray()) return Variant(a == b);
        for (const Variant& element : b.Elements()) {
          if (element.IsEmpty()) break;
          if (a == element) return Variant(true);
        }
        return Variant(false);
      }
      default: NotSupported(n.op);
    }
  }

  // Compares as text, unlike the Eq and Ne of Binary, which compare the Variants themselves. Only
  // Like, Eq and Ne are accepted.
  Variant Compare(const ExprNode& n) {
    if (n.op == CanOp::Like) {
      const Variant a = Eval(Arg(n, 0));
      const Variant b = Eval(Arg(n, 1));
      return Variant(MatchesMask(classlib::VarToStr(a), classlib::VarToStr(b)));
    }
    if (n.op != CanOp::Eq && n.op != CanOp::Ne) NotSupported(n.op);
    std::string a = classlib::VarToStr(Eval(Arg(n, 0)));
    std::string b = classlib::VarToStr(Eval(Arg(n, 1)));
    if (n.caseInsensitive) {
      a = FoldAsciiCase(a, true);
      b = FoldAsciiCase(b, true);
    }
    // A negative partialLength compares the whole texts. With 3, "ABCDE" equals "ABCXY", but "AB"
    // still differs from "ABC", as a shorter text is not padded. With 0 both sides become empty
    // and equal.
    if (n.partialLength >= 0) {
      const auto length = static_cast<std::size_t>(n.partialLength);
      if (a.size() > length) a.resize(length);
      if (b.size() > length) b.resize(length);
    }
    return Variant(n.op == CanOp::Eq ? a == b : a != b);
  }

  // The list of an "in": its operands' values in order, an array operand
  // contributing its elements up to the first Empty one. The list is as long
  // as it needs to be.
  Variant List(const ExprNode& n) {
    std::vector<Variant> elements;
    for (const auto& arg : n.args) {
      Variant v = Eval(*arg);
      if (v.IsArray()) {
        for (const Variant& e : v.Elements()) {
          if (e.IsEmpty()) break;
          elements.push_back(e);
        }
      } else {
        elements.push_back(std::move(v));
      }
    }
    // Only two or more values make an array. A single 5 becomes the text "5" and an empty list
    // becomes "", and the In operator compares either one directly.
    if (elements.size() < 2) {
      if (elements.empty()) return Variant("");
      return Variant(classlib::VarToStr(elements.front()));
    }
    return Variant::Array(std::move(elements));
  }

  Variant Function(const ExprNode& n) {
    const std::string name = FoldAsciiCase(n.name, true);
    auto missing = [&]() -> Variant { Fail("Invalid or missing parameter for function " + name); };
    // A text argument: an array or a missing argument cannot be read as text.
    auto textArg = [&](std::size_t i) -> std::string {
      if (i >= n.args.size()) missing();
      const Variant v = Eval(*n.args[i]);
      if (v.IsArray()) missing();
      return classlib::VarToStr(v);
    };
    auto valueArg = [&](std::size_t i) -> Variant {
      if (i >= n.args.size()) missing();
      return Eval(*n.args[i]);
    };
    if (name == "UPPER" || name == "LOWER") return Variant(FoldAsciiCase(textArg(0), name == "UPPER"));
    if (name == "SUBSTRING") {
      const std::string text = textArg(0);
      const Variant startArg = valueArg(1);
      // A length of 0 means up to the end of the text, and so does leaving it out.
      int64_t start, length = n.args.size() > 2 ? IntegerArg(Eval(*n.args[2])) : 0;
      // The start may be a text carrying both numbers: for "ABCDEF" and "2,3", start is 2 and
      // length 3, giving "BCD". A nonzero third argument takes precedence over the number after
      // the comma.
      const std::string startText = startArg.IsString() ? startArg.AsString() : std::string();
      const std::size_t comma = startText.find(',');
      if (comma != std::string::npos) {
        start = Variant(TrimText(startText.substr(0, comma), true, true)).AsInt64();
        if (length == 0) length = Variant(TrimText(startText.substr(comma + 1), true, true)).AsInt64();
      } else {
        start = IntegerArg(startArg);
      }
      // Raising the start does not shorten the length: start -1 with length 3 gives the first
      // three bytes. A start past the end gives an empty text, which also keeps the subtraction
      // below from wrapping.
      if (start < 1) start = 1;
      if (start > static_cast<int64_t>(text.size())) return Variant("");
      const std::size_t from = static_cast<std::size_t>(start - 1);
      std::size_t count = text.size() - from;
      if (length > 0 && static_cast<uint64_t>(length) < count) count = static_cast<std::size_t>(length);
      if (length < 0) count = 0;
      return Variant(text.substr(from, count));
    }
    if (name == "TRIM") return Variant(TrimText(textArg(0), true, true));
    if (name == "TRIMLEFT") return Variant(TrimText(textArg(0), true, false));
    if (name == "TRIMRIGHT") return Variant(TrimText(textArg(0), false, true));
    if (name == "GETDATE") return Variant::FromDateTime(classlib::Now());
    if (name == "YEAR" || name == "MONTH" || name == "DAY" || name == "HOUR" || name == "MINUTE" ||
        name == "SECOND") {
      const classlib::TDateTime value = valueArg(0).AsDateTime(dataSet_.TextFormat());
      int year, month, day, hour, minute, second, ms;
      classlib::DecodeDateTime(value, year, month, day, hour, minute, second, ms);
      const int part = name == "YEAR" ? year : name == "MONTH" ? month : name == "DAY" ? day
                     : name == "HOUR" ? hour : name == "MINUTE" ? minute : second;
      return Variant(static_cast<uint16_t>(part));
    }
    if (name == "DATE" || name == "TIME") {
      const bool date = name == "DATE";
      if (n.args.size() >= 2) {
        const std::string text = textArg(0);
        // The format argument goes into a copy, so the data set's own formats stay as they are for
        // later evaluations.
        classlib::TFormatSettings settings = dataSet_.TextFormat();
        (date ? settings.ShortDateFormat : settings.ShortTimeFormat) = textArg(1);
        return Variant::FromDateTime(date ? classlib::StrToDate(text, settings) : classlib::StrToTime(text, settings));
      }
      const classlib::TDateTime value = valueArg(0).AsDateTime(dataSet_.TextFormat());
      // With one argument the result is a plain number: 45000.75 gives 45000 for DATE and 0.75 for
      // TIME. The fraction is made positive, so -1.25 gives 0.25.
      const double whole = std::trunc(value);
      if (date) {
        // Written as a negated range test so that a NaN, which fails every comparison, is refused
        // before the cast.
        if (!(whole >= INT32_MIN && whole <= INT32_MAX)) missing();
        return Variant(static_cast<int32_t>(whole));
      }
      return Variant(std::fabs(value - whole));
    }
    Fail("Invalid function name " + name);
  }

  classlib::TDataSet& dataSet_;
};

}  // namespace

// The length never changes, since letters are replaced in place.
std::string FoldAsciiCase(std::string_view text, bool upper) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (text::isCp932LeadByte(c) && i + 1 < out.size()) {
      ++i;  // the trail byte stays as it is
    } else if (upper && c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (!upper && c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    }
  }
  return out;
}

// Matches greedily and keeps only the last "*" as a point to return to. For "abcbd" and "*bd", the
// "b" at index 1 fits but "c" is not "d", so the star takes one more character at a time until
// "bd" fits at index 3.
bool MatchesMask(std::string_view textBytes, std::string_view maskBytes) {
  const std::vector<unsigned> text = Units(textBytes);
  const std::vector<unsigned> mask = Units(maskBytes);
  std::size_t t = 0, m = 0;
  // The last "*" seen and the text position it is tried against.
  std::size_t starMask = SIZE_MAX, starText = 0;
  while (t < text.size()) {
    // When the mask is used up but text remains, step stays false, which leads back to the last
    // "*" or ends in failure.
    bool step = false;
    std::size_t next = m;
    if (m < mask.size()) {
      const unsigned c = FoldUnit(text[t]);
      if (mask[m] == '*') {
        starMask = m++;
        starText = t;
        continue;
      }
      if (mask[m] == '?') {
        step = true;
        next = m + 1;
      } else if (mask[m] == '[') {
        bool isSet = false;
        std::size_t at = m;
        const bool hit = SetMatches(mask, at, c, isSet);
        if (isSet) {
          step = hit;
          next = at;
        } else {
          // An unterminated "[" stands for itself, so the mask "a[b" matches "A[B".
          step = c == '[';
          next = m + 1;
        }
      } else {
        step = FoldUnit(mask[m]) == c;
        next = m + 1;
      }
    }
    if (step) {
      m = next;
      ++t;
    } else if (starMask != SIZE_MAX) {
      // The star swallows one more character and the mask resumes just after it. starText only
      // grows, so the loop ends.
      m = starMask + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Trailing stars may match nothing, but anything else left in the mask is a failure. An empty
  // mask therefore matches only an empty text.
  return m == mask.size();
}

Variant EvaluateFilter(const ExprNode& node, classlib::TDataSet& dataSet) { return Evaluator(dataSet).Eval(node); }

bool FilterAccepts(const ExprNode& node, classlib::TDataSet& dataSet) { return Truth(EvaluateFilter(node, dataSet)); }

}  // namespace parvane::memtable
