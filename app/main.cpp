// The program `dodavadi`: the entry with the program's runs.
#include "app/entry.hpp"

int main(int argc, char** argv) { return kr::app::runEntry(argc, argv, *kr::app::programRuns()); }
