// Reads JSON files named on the command line and writes each back compactly,
// one line per file ("error: ..." when it does not parse); used by the Python
// oracle check.
#include "base/json.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        kw::Plain v;
        std::string err;
        if (kw::json::parse(buf.str(), v, err))
            std::cout << kw::json::write(v) << '\n';
        else
            std::cout << "error: " << err << '\n';
    }
    return 0;
}
