// The program `dodavadi`: the entry with the program's runs. HTTP is set up
// first, before any thread that could use it starts.
#include "app/entry.hpp"
#include "site/http.hpp"

int main(int argc, char** argv) {
    kr::net::initHttp();
    return kr::app::runEntry(argc, argv, *kr::app::programRuns());
}
