// The token pattern of counter expressions, for consumers that split an
// expression into operands and operators.
//
// Its first alternative matches an expression that is nothing but one plain
// object reference (group 1: the identifier); the second matches one of the
// characters - + * / < > ( ) { } [ ] = , | with the spaces around it
// (group 2: the character); the last two match leading and trailing spaces.
//
//   std::string oid, op;
//   RE2::FullMatch("{.1.3.6.1.2.1.43.10.2.1.4.1.1}", ExpressionTokenPattern(),
//                  &oid, &op);   // oid ".1.3.6.1.2.1.43.10.2.1.4.1.1"
//
// Built at start-up (startup.h) or on first use; never destroyed; any thread
// may match with it.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_EXPRESSION_TOKENS_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_EXPRESSION_TOKENS_H_

#include <re2/re2.h>

namespace tallyjet::snmpcollector::devices {

const RE2& ExpressionTokenPattern();

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_EXPRESSION_TOKENS_H_
