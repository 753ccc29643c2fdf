// JSON documents written by our writer: nested tables and lists, numbers of
// several forms, texts with escapes and non-ASCII letters, true, false, null.
#include "base/json.hpp"
#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    kw::Plain list = kw::Plain::makeTable();
    for (double n : {0.0, -1.5, 1e21, 123456789.0, 0.001})
        list.items.push_back(kw::Plain::fromNumber(n));
    list.items.push_back(kw::Plain::fromBool(false));
    list.items.push_back(kw::Plain());
    kw::Plain inner = kw::Plain::makeTable();
    inner.set("text", kw::Plain(std::string("quote \" slash \\ tab \t line \n nul-free \xc3\xa7")));
    inner.set("yes", kw::Plain::fromBool(true));
    kw::Plain doc = kw::Plain::makeTable();
    doc.set("list", list);
    doc.set("inner", inner);
    doc.set("empty", kw::Plain::makeTable());
    seeds.put("document.json", kw::json::write(doc));
    seeds.put("list.json", kw::json::write(list));
    seeds.put("text.json", kw::json::write(kw::Plain(std::string("\xe2\x82\xac and \x01"))));
}
