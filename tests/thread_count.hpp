// The threads of the test's own process, as the system lists them: a test
// that must leave no thread behind compares the count before and after.
#pragma once

#include <filesystem>
#include <iterator>

namespace kwtest {

inline long threadCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

} // namespace kwtest
