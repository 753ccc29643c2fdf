// Prints the folder name and the parent folder of each line of standard
// input, separated by a tab; the path oracle drives it.
#include "script/host.hpp"

#include <iostream>

int main() {
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << kr::script::folderName(line) << '\t' << kr::script::parentFolder(line) << '\n';
}
