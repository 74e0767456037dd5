// The supply vocabulary: tables and patterns for consumers that build Supply
// records from a device's Printer MIB supply table.
//
//   supplyTypes().at(3)                     // "toner"
//   supplyClasses().at(3)                   // "consumed"
//   std::string letter;
//   RE2::PartialMatch("TonerK", ColorantAtEndPattern(), &letter);   // "K"
//   RE2::PartialMatch("Cyan Toner", ColorWordPattern(), &word);     // "Cyan"
//
// BuildSupplyVocabulary() builds everything at start-up; each accessor also
// builds its own table or pattern on first use. The objects are never
// destroyed or changed, so any thread may read them.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_VOCABULARY_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_VOCABULARY_H_

#include <re2/re2.h>

#include <map>
#include <string>

namespace tallyjet::snmpcollector::devices {

// Builds the two tables and five patterns below.
void BuildSupplyVocabulary();

// Supply type number (1 to 34, the Printer MIB's supply type enumeration) to
// its label: 1 "other", 3 "toner", 21 "tonerCartridge", ...
const std::map<int, std::string>& supplyTypes();

// Supply class number to label: 1 "other", 3 "consumed", 4 "filled". There is
// no row 2.
const std::map<int, std::string>& supplyClasses();

// A colorant letter C, M, Y or K at the end of a text. Group: the letter.
const RE2& ColorantAtEndPattern();
// A colorant letter followed by one last character. Group: the letter.
const RE2& ColorantBeforeLastPattern();
// A colorant letter at the start of a text. Group: the letter.
const RE2& ColorantAtStartPattern();
// One of black, cyan, magenta, yellow, red as a whole word, any letter case.
// Group: the word.
const RE2& ColorWordPattern();
// One character outside printable ASCII (space to tilde); the same pattern
// as expression::NonPrintable().
const RE2& NonPrintablePattern();

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_VOCABULARY_H_
