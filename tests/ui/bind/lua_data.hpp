// A module's data as a real Lua table of the script engine, with the
// resolver and the write-back hook a screen binds through.
#pragma once

#include "base/script/engine.hpp"
#include "ui/view.hpp"

#include <gtest/gtest.h>
#include <string>

namespace uitest {

class LuaData {
  public:
    // Runs `source` (which sets the global "data") in a fresh environment.
    explicit LuaData(std::string_view source) {
        env_ = engine.newEnvironment();
        std::string error;
        EXPECT_TRUE(engine.run(env_, source, "data.lua", error)) << error;
        data_ = engine.getPath(env_, "data").ref;
    }

    kr::ui::View::Resolved resolve(std::string_view path) {
        kw::script::Value v = engine.getPath(data_, path);
        kr::ui::View::Resolved r;
        r.text = v.text();
        r.truthy = !(v.kind == kw::script::Value::Nil ||
                     (v.kind == kw::script::Value::Boolean && !v.boolean));
        if (v.kind == kw::script::Value::Table)
            r.length = std::uint64_t(std::max<std::int64_t>(engine.lengthAt(data_, path), 0));
        return r;
    }
    kr::ui::View::Resolver resolver() {
        return [this](std::string_view p) { return resolve(p); };
    }
    // Stores a written value at its path of the table.
    void store(const std::string& path, const kr::ui::View::Written& w) {
        using K = kr::ui::View::Written::Kind;
        kw::script::Value v = w.kind == K::Text     ? kw::script::Value(w.text)
                              : w.kind == K::Number ? kw::script::Value(w.number)
                                                    : kw::script::Value::fromBool(w.truth);
        std::string error;
        EXPECT_TRUE(engine.setPath(data_, path, v, error)) << error;
    }
    // What a snippet prints, run where "data" is the table.
    std::string eval(std::string_view expression) {
        std::string out, error;
        engine.printSink = [&](const std::string& line) { out = line; };
        EXPECT_TRUE(engine.run(env_, "print(" + std::string(expression) + ")", "probe.lua", error))
            << error;
        return out;
    }
    void run(std::string_view source) {
        std::string error;
        EXPECT_TRUE(engine.run(env_, source, "change.lua", error)) << error;
    }

    kw::script::Engine engine;

  private:
    kw::script::Ref env_, data_;
};

} // namespace uitest
