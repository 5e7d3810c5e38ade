// Which rules read a program: the library's, kept as its exports have
// always done, or the machine rules of the tool, which read a program as a
// control does.
#ifndef NSEQ_RULES_RULE_SET_H
#define NSEQ_RULES_RULE_SET_H

namespace nseq {

enum class RuleSet { library, machine };

} // namespace nseq

#endif
