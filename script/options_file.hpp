// Helpers of the options file that other parts of the client share: trimming
// the blanks of a line, and the path conversion that the file functions need
// (the identity here, where paths are UTF-8 bytes).
#pragma once

#include <string>
#include <string_view>

namespace kr::script {

// Without leading and trailing spaces, tabs and carriage returns.
std::string_view trimBlanks(std::string_view text);
std::string utf8ToWide(std::string_view text);
// The file's rule for option names: 1 to 160 bytes of letters, digits, ".",
// "_" and "-", holding a point but neither beginning nor ending with one.
bool isOptionName(std::string_view name);

} // namespace kr::script
