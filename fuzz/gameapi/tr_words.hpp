// What the template target picks its values from, shared with its seed
// maker: an input is a count byte (modulo kMostValues + 1), that many plain
// values, then the template.
#pragma once

#include "fuzz/gameapi/fuzz_values.hpp"

namespace fuzztr {

constexpr double kNumbers[] = {0.5, -0.5, 1e20, -1e20, 2147483648.0, -2147483649.0, 1e300, 1e-300};
constexpr const char* kWords[] = {"%d", "%s", "%.2f", "%%", "ana", "\xc3\xa7\xc3\xa3o", ""};
constexpr fuzzvalues::Vocabulary kVocabulary{kNumbers, kWords, 15};
constexpr unsigned kMostValues = 7;

} // namespace fuzztr
