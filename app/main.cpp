// The program `dodavadi`: the entry with the program's runs. HTTP is set up
// first, before any thread that could use it starts; name lookups still
// running are waited for last, so that no thread outlives main.
#include "app/entry.hpp"
#include "net/socket.hpp"
#include "site/http.hpp"

int main(int argc, char** argv) {
    kr::net::initHttp();
    const int code = kr::app::runEntry(argc, argv, *kr::app::programRuns());
    kr::net::stopSockets();
    return code;
}
