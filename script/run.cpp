/*
 * Sets up and starts one script run over a token stream that is read once. The constructor
 * tokenizes the text and converts its number tokens; run then registers any leading variable
 * declarations with the owner and executes the remaining block as a range of token indexes. Name
 * look-ups go through the owner's tables and are cached per token.
 */
#include "script/run.h"

#include "platform/classlib/exception.h"

namespace parvane::script {

using classlib::Exception;

const Token& Cursor::endToken() {
  static const Token end;
  return end;
}

ScriptRun::Nest::Nest(ScriptRun& run) : run_(run) {
  // A destructor does not run for an object whose constructor throws, so the count is taken back
  // here. With a limit of 200, the 201st level raises and depth_ stays 200.
  if (++run_.depth_ > run_.pp_.limits_.MaxNesting) {
    --run_.depth_;
    throw Exception(errors::tooDeep());
  }
}

ScriptRun::ScriptRun(TPoorPascal& owner, std::string_view normalisedText)
    : pp_(owner), tokens_(tokenize(normalisedText)), resolved_(tokens_.size()), numbers_(tokens_.size()) {
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.kind == TPPATokenKind::ptInteger || t.kind == TPPATokenKind::ptReal) {
      numbers_[i] = {strToInt64Def(t.text, 0), strToFloatDef(t.text, 0.0)};
    }
  }
}

const Resolved& ScriptRun::resolve(std::uint32_t tokenIndex) {
  Resolved& r = resolved_[tokenIndex];
  // Slots start at generation 0 and the owner's count at 1, so a token's first use does the
  // look-up.
  if (r.generation == pp_.generation_) return r;
  const std::string& key = tokens_[tokenIndex].upper;
  const auto var = pp_.variables_.find(key);
  r.variable = var == pp_.variables_.end() ? nullptr : var->second.get();
  const auto proc = pp_.procedures_.find(key);
  r.procedure = proc == pp_.procedures_.end() ? nullptr : proc->second.get();
  const auto func = pp_.functions_.find(key);
  r.function = func == pp_.functions_.end() ? nullptr : func->second.get();
  r.generation = pp_.generation_;
  return r;
}

std::string ScriptRun::hostString(std::string s) const {
  // Cutting comes first, so only the kept bytes count towards the limit.
  if (const std::size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  if (s.size() > pp_.limits_.MaxStringLength) throw Exception(errors::stringTooLong());
  return s;
}

void ScriptRun::run() {
  const auto count = static_cast<std::uint32_t>(tokens_.size());
  Cursor c(tokens_, {0, count});
  Range block{0, count};
  if (c.isKeyword(Keyword::Var)) {
    c.next();
    while (!c.atEnd() && !c.isKeyword(Keyword::Begin)) parseVarDeclaration(c);
    // The block runs from BEGIN up to the last END, exclusive. For "var a: integer; begin a := 1;
    // end" that is tokens 5 to 10 of 11.
    std::uint32_t lastEnd = count;
    for (std::uint32_t i = c.pos(); i < count; ++i) {
      if (tokens_[i].keyword == Keyword::End) lastEnd = i;
    }
    if (lastEnd == count) throw Exception(errors::missingEnd("Block"));
    block = {c.pos(), lastEnd};
  }
  executeStatements(block);
}

void ScriptRun::parseVarDeclaration(Cursor& c) {
  std::vector<std::string> names;
  while (true) {
    const Token& t = c.cur();
    if (t.kind != TPPATokenKind::ptIdentifier) throw Exception(errors::syntax(t.text));
    // Names of this declaration are not in the table yet, hence the second search.
    if (pp_.variables_.contains(t.upper) ||
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return nameKey(n) == t.upper; }) !=
            names.end()) {
      throw Exception(errors::duplicateVariable(t.text));
    }
    names.push_back(t.text);
    c.next();
    if (!c.isOp(',')) break;
    c.next();
  }
  if (!c.isOp(':')) throw Exception(errors::syntax(c.cur().text));
  c.next();
  TPPAValueType type;
  switch (c.cur().keyword) {
    case Keyword::Integer: type = TPPAValueType::pvInteger; break;
    case Keyword::Real: type = TPPAValueType::pvReal; break;
    case Keyword::String: type = TPPAValueType::pvString; break;
    default: throw Exception(errors::syntax(c.cur().text));
  }
  c.next();
  if (!c.isOp(';')) throw Exception(errors::syntax(c.cur().text));
  c.next();
  // Registered only after the closing ";", so a declaration that raises adds none of its names.
  for (const std::string& name : names) pp_.addVariable(name, type, false, false);
}

}  // namespace parvane::script
