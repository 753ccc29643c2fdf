// kr::ui::StyleSheet: the rules, tokens and animation sequences of every
// loaded .krss sheet, the parser of that language (all or nothing, errors as
// "line N: message"), the declarations applied to a Style and the cache of
// computed styles keyed by kind, id, classes, state, module and inherited
// font and colour.
#pragma once

#include "ui/style.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kr::ui {

class StyleSheet {
  public:
    using Declaration = std::pair<std::string, std::string>; // property, value
    using Declarations = std::vector<Declaration>;

    struct Rule {
        std::string kind, id, state; // empty: any
        std::vector<std::string> classes;
        Declarations declarations;
        std::int32_t priority = 0; // 100 id, 10 per class, 10 state, 1 kind
        std::int32_t order = 0;    // load order, never reused
        std::int32_t module = 0;   // 0: applies to every module
    };

    static constexpr std::size_t kCacheLimit = 8192;

    // Adds every rule, token and sequence of one sheet, or on failure nothing,
    // with `error` = "line N: message" (a block's faults at its '{' line).
    // With `notes`, each declaration of a rule whose property is unknown or
    // whose value is not read adds "line N: ..." there; the sheet loads the
    // same.
    bool parse(std::string_view text, std::string& error, std::int32_t module,
               std::vector<std::string>* notes = nullptr);
    // Removes the rules of a module (nothing for module 0); tokens and
    // sequences stay.
    void removeModule(std::int32_t module);
    void setTokenOverrides(std::map<std::string, std::string, std::less<>> overrides);
    void clearCache() { cache_.clear(); }

    std::string substituteTokens(std::string_view value) const;
    bool tokenColor(std::string_view name, Color& out) const;
    const Declarations* sequence(std::string_view name) const;
    // Applies one declaration; unknown properties and unread values change
    // nothing (an unread value may have set what it read before the fault).
    void applyDeclaration(Style& style, std::string_view property, std::string_view value) const {
        readDeclaration(style, property, value);
    }
    // How the engine took one declaration: its property unknown, or a word
    // of the value that is not what the property reads (a number, a colour,
    // one of its words), after the sheet's tokens are put in.
    enum class Reading : std::uint8_t { Read, UnknownProperty, UnreadValue };
    Reading readDeclaration(Style& style, std::string_view property, std::string_view value) const;

    // The style for the key under the parent; copy it at once (the next call
    // may empty the cache).
    const Style& computed(const StyleKey& key, const Style* parent);
    static bool matches(const Rule& rule, const StyleKey& key);

    const std::vector<Rule>& rules() const { return rules_; }
    std::size_t cacheSize() const { return cache_.size(); }

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    const std::string* token(std::string_view name) const;
    void checkDeclarations(const Declarations& declarations, const std::vector<int>& lines,
                           std::vector<std::string>& notes) const;
    void buildKey(const StyleKey& key, const Style* parent);

    std::unordered_map<std::string, Style, KeyHash, KeyEqual> cache_;
    std::string keyText_;
    std::map<std::string, std::string, std::less<>> tokens_;
    std::map<std::string, std::string, std::less<>> tokenOverrides_;
    std::map<std::string, Declarations, std::less<>> sequences_;
    std::vector<Rule> rules_;
    std::int32_t nextOrder_ = 0;
};

} // namespace kr::ui
