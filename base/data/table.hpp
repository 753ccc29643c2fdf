// kw::data::Table: a data table ("KRDT", version 1) whose records are stored
// values found by number from 1 or by name and decoded into a kw::Plain on
// each lookup; kw::data::readValue reads one stored value.
#pragma once

#include "base/bytes.hpp"
#include "base/data/name_map.hpp"
#include "base/plain.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::data {

// Tables nest at most this many levels below a record's value.
constexpr int maxValueDepth = 64;

// Reads one stored value at the given depth; false when it is invalid or a
// read failed, and then out is nil.
bool readValue(Reader& in, Plain& out, int depth);

class Table {
  public:
    struct Place {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    // Checks the layout of the table's bytes (records are not decoded). On
    // failure the table is left empty and error holds the reason.
    bool parse(Bytes bytes, std::string& error);

    std::size_t count() const { return records_.size(); }
    bool numbered() const { return numbered_; }
    const Bytes& bytes() const { return bytes_; }
    const std::vector<Place>& records() const { return records_; }

    // The record numbered from 1, or the record of a name; false (out
    // untouched) when there is none or it does not decode.
    bool at(std::uint64_t number, Plain& out) const;
    bool find(std::string_view name, Plain& out) const;
    // Numbered form: the index names sorted by their bytes; named form: the
    // record names in record order.
    std::vector<std::string_view> names() const;
    // Decodes the record at a place; its value must fill it exactly.
    bool record(Place place, Plain& out) const;

  private:
    bool readHeads(Reader& in, std::uint64_t count, std::uint64_t& bodyBytes, std::string& error);
    bool readIndex(Reader& in, std::string& error);
    void reset();

    Bytes bytes_;
    bool numbered_ = true;
    std::vector<Place> records_;
    std::vector<std::string> names_; // named form only
    NameMap<std::uint32_t> map_;     // name to record index from 0
};

} // namespace kw::data
