// Helpers of the world tests: a temporary folder removed at the end of the
// test, and writing bytes or text into it.
#pragma once

#include "base/bytes.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kr::world::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kr-world-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, kw::ByteView bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file(name);
    }
    std::string write(const std::string& name, const std::string& text) const {
        return write(name, kw::asBytes(text));
    }

  private:
    std::string path_;
};

} // namespace kr::world::test
