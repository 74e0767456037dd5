/*
 * Supplies the number-to-label tables and the colorant patterns for supplies. The accessors that
 * own an object keep it in a function-local static, which the first call initializes exactly once
 * even when threads race. BuildSupplyVocabulary calls every accessor so that this work is done
 * before the first lookup.
 */
#include "connector/snmpcollector/devices/supply_vocabulary.h"

#include "connector/snmpcollector/expression/object_patterns.h"
#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector::devices {

void BuildSupplyVocabulary() {
  // The results are dropped on purpose; the calls matter only for building the objects. An
  // accessor left out of this list would still work, but would build on first use.
  supplyTypes();
  supplyClasses();
  ColorantAtEndPattern();
  ColorantBeforeLastPattern();
  ColorantAtStartPattern();
  ColorWordPattern();
  NonPrintablePattern();
}

const std::map<int, std::string>& supplyTypes() {
  static const auto* types = new std::map<int, std::string>{
      {1, "other"},
      {2, "unknown"},
      {3, "toner"},
      {4, "wasteToner"},
      {5, "ink"},
      {6, "inkCartridge"},
      {7, "inkRibbon"},
      {8, "wasteInk"},
      {9, "opc"},
      {10, "developer"},
      {11, "fuserOil"},
      {12, "solidWax"},
      {13, "ribbonWax"},
      {14, "wasteWax"},
      {15, "fuser"},
      {16, "coronaWire"},
      {17, "fuserOilWick"},
      {18, "cleanerUnit"},
      {19, "fuserCleaningPad"},
      {20, "transferUnit"},
      {21, "tonerCartridge"},
      {22, "fuserOiler"},
      {23, "water"},
      {24, "wasteWater"},
      {25, "glueWaterAdditive"},
      {26, "wastePaper"},
      {27, "bindingSupply"},
      {28, "bandingSupply"},
      {29, "stitchingWire"},
      {30, "shrinkWrap"},
      {31, "paperWrap"},
      {32, "staples"},
      {33, "inserts"},
      {34, "covers"},
  };
  return *types;
}

const std::map<int, std::string>& supplyClasses() {
  // With no key 2, at(2) throws std::out_of_range, so a number read from a device is better looked
  // up with find.
  static const auto* classes = new std::map<int, std::string>{
      {1, "other"},
      {3, "consumed"},
      {4, "filled"},
  };
  return *classes;
}

const RE2& ColorantAtEndPattern() {
  static const RE2& re = CompileBuiltinPattern("([CMYK])$");
  return re;
}

const RE2& ColorantBeforeLastPattern() {
  // The last character may itself be a colorant letter: "CK" gives "C" here, while
  // ColorantAtEndPattern gives "K".
  static const RE2& re = CompileBuiltinPattern("([CMYK]).$");
  return re;
}

const RE2& ColorantAtStartPattern() {
  // Only the first letter counts, not the word: "Cyan" gives "C", but so does "Cartridge".
  static const RE2& re = CompileBuiltinPattern("^([CMYK])");
  return re;
}

const RE2& ColorWordPattern() {
  // The word boundaries keep "red" from matching inside "Colored". An underscore counts as a word
  // character, so "black_toner" does not match either.
  static const RE2& re =
      CompileBuiltinPattern(R"((?i)\b(black|cyan|magenta|yellow|red)\b)");
  return re;
}

const RE2& NonPrintablePattern() { return expression::NonPrintable(); }

}  // namespace tallyjet::snmpcollector::devices
