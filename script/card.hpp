// Module cards: the `module.kr` file of a module folder (name, version,
// required modules, load mode, entry script), its tokenizer and parser, and
// the module name rule that card names and required names follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {

// When a module loads: with the host's start, with the world, or at the first
// kr.use that asks for it.
enum class LoadMode : std::int32_t { Always = 0, InGame = 1, OnDemand = 2 };

// "always", "in-game" or "on-demand".
std::string_view loadModeName(LoadMode mode);

struct ModuleCard {
    std::string name;
    std::string version;
    std::vector<std::string> required; // in card order, each once, never the card's own name
    LoadMode load = LoadMode::Always;
    std::string script; // empty: the registry chooses the entry script
};

struct CardToken {
    enum class Kind : std::uint8_t { Word, Text, Mark, End };
    Kind kind = Kind::End;
    std::string text;      // the word, the unquoted text, the mark character, or empty
    std::int32_t line = 1; // where the token starts
};

// At least one byte, each of a-z, 0-9, '_', '-' or '.', and not starting with
// '.': required names become folder paths, so "." and ".." must not pass.
bool isModuleName(std::string_view name);

// Tokens of the whole text, always ending with one end token. On failure the
// error reads "line N: message".
bool cardTokens(std::string_view text, std::vector<CardToken>& tokens, std::string& error);

// Replaces every field of `card` on success; leaves it untouched on failure,
// with the first fault as "line N: message".
bool parseCard(std::string_view text, ModuleCard& card, std::string& error);

} // namespace kr::script
