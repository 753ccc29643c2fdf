// Table reader on arbitrary bytes: an accepted table reads every record by
// number and by each name (in the named form the name of record i reads
// record i); a refused one is left empty.
#include "base/data/table.hpp"
#include "tests/base/data/plain_equal.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::data::Table t;
    std::string error;
    if (!t.parse(kw::Bytes(data, data + size), error)) {
        if (error.empty() || t.count() != 0 || !t.bytes().empty()) std::abort();
        return 0;
    }
    kw::Plain p, q;
    if (t.at(0, p) || t.at(t.count() + 1, p)) std::abort();
    std::vector<std::string_view> names = t.names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool found = t.find(names[i], p);
        if (!t.numbered() && (found != t.at(i + 1, q) || (found && !kw::test::samePlain(p, q))))
            std::abort();
    }
    for (std::size_t i = 1; i <= t.count(); ++i) t.at(i, p);
    return 0;
}
