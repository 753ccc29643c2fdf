// The sandbox's pattern matching: string.find, match, gmatch and gsub with the
// script language's pattern rules, run by our own matcher so that every step
// is charged to the instruction budget (a backtracking pattern otherwise runs
// for hours in C). Character classes are those of the "C" locale.
#include "base/script/internal.hpp"

#include <cstring>
#include <utility>

namespace kw::script::detail {
namespace {

// Lets scripts search and replace text by pattern without a long search escaping the budget. Each
// entry function reads its arguments and fills a Matcher with prepare, then calls match at one
// start after another, with restart before each attempt. match walks the pattern and calls itself
// through the capture and repetition helpers; a null pointer means failure and sends the caller
// back to its next alternative. A successful attempt leaves its captures in the Matcher, from
// which the results or the replacement are built. Steps gather in the Matcher and are charged in
// batches, with flush paying the remainder.
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;
// Both markers are negative, so they can't collide with the length of a real capture.
constexpr std::ptrdiff_t kUnfinished = -1;
constexpr std::ptrdiff_t kPosition = -2;
constexpr char kEsc = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
// Steps gathered before they are passed to charge, which keeps the cost of charging away from
// single characters.
constexpr int kChargeEvery = 256;

// Bytes from 128 up may be negative as char; this makes them 128..255, so that ranges and class
// tests compare them correctly.
int uc(char c) { return static_cast<unsigned char>(c); }

bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isLower(int c) { return c >= 'a' && c <= 'z'; }
bool isAlpha(int c) { return isUpper(c) || isLower(c); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isAlnum(int c) { return isAlpha(c) || isDigit(c); }
bool isGraph(int c) { return c > 32 && c < 127; }
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Setting bit 32 folds upper case onto lower: 'A' is 65, and 65 | 32 is 97, 'a'.
bool isXdigit(int c) { return isDigit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f'); }
int toLower(int c) { return isUpper(c) ? c + 32 : c; }

// State of one search. Only the first `level` captures hold meaningful data, since prepare leaves
// the array uninitialized. `depth` counts down the nested match calls still allowed, and `steps`
// is work not yet charged.
struct Matcher {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    int depth;
    int level;
    std::int64_t steps;
    struct {
        const char* init;
        std::ptrdiff_t len;
    } capture[kMaxCaptures];
};

// The counter is cleared before charge because charge may raise and not come back; a Matcher that
// outlives the error, as in gmatch, then doesn't pay twice.
void step(Matcher& m, std::int64_t n = 1) {
    m.steps += n;
    if (m.steps >= kChargeEvery) {
        std::int64_t n = m.steps;
        m.steps = 0;
        charge(m.L, n);
    }
}

void flush(Matcher& m) {
    std::int64_t n = m.steps;
    m.steps = 0;
    charge(m.L, n);
}

void prepare(Matcher& m, lua_State* L, const char* s, std::size_t ls, const char* p,
             std::size_t lp) {
    m.L = L;
    m.depth = kMaxDepth;
    m.srcInit = s;
    m.srcEnd = s + ls;
    m.patEnd = p + lp;
    m.level = 0;
    m.steps = 0;
}

// Drops the captures of the previous successful attempt. match restores `depth` when it returns,
// but not when an error leaves it, so that is reset as well.
void restart(Matcher& m) {
    m.level = 0;
    m.depth = kMaxDepth;
}

const char* match(Matcher& m, const char* s, const char* p);

// Turns the digit of a back reference into an index: '1' becomes 0, while '0' becomes -1 and is
// refused. A group still open is refused too, as in "(a%1)".
int checkCapture(Matcher& m, int l) {
    l -= '1';
    if (l < 0 || l >= m.level || m.capture[l].len == kUnfinished)
        return luaL_error(m.L, "invalid capture index %%%d", l + 1);
    return l;
}

// Searches from the newest capture down, so a ')' closes the innermost open group: in "((a)b)" the
// first ')' closes index 1 and the second index 0.
int captureToClose(Matcher& m) {
    for (int level = m.level - 1; level >= 0; level--)
        if (m.capture[level].len == kUnfinished) return level;
    return luaL_error(m.L, "invalid pattern capture");
}

// Pattern texts are strings of the script state, so a zero byte follows the
// last character and may be read, as the classic matcher does.
const char* classEnd(Matcher& m, const char* p) {
    switch (*p++) {
    case kEsc:
        if (p == m.patEnd) luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        // The loop consumes one character before it looks for ']', so a ']' right after '[' or
        // "[^" belongs to the set: "[]]" is a complete class.
        if (*p == '^') p++;
        do {
            if (p == m.patEnd) luaL_error(m.L, "malformed pattern (missing ']')");
            // An escaped character is skipped together with its '%', so "%]" doesn't end the set.
            if (*(p++) == kEsc && p < m.patEnd) p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool matchClass(int c, int cl) {
    bool res;
    switch (toLower(cl)) {
    case 'a':
        res = isAlpha(c);
        break;
    case 'c':
        res = c < 32 || c == 127;
        break;
    case 'd':
        res = isDigit(c);
        break;
    case 'g':
        res = isGraph(c);
        break;
    case 'l':
        res = isLower(c);
        break;
    case 'p':
        res = isGraph(c) && !isAlnum(c);
        break;
    case 's':
        res = isSpace(c);
        break;
    case 'u':
        res = isUpper(c);
        break;
    case 'w':
        res = isAlnum(c);
        break;
    case 'x':
        res = isXdigit(c);
        break;
    case 'z':
        res = c == 0;
        break; // deprecated, still understood
    default:
        // Any other escaped character stands for itself, which is how "%." matches a dot.
        return cl == c;
    }
    // An upper-case class letter is the complement: 'D' accepts whatever 'd' rejects.
    return isUpper(cl) ? !res : res;
}

// p is the '[' of the class and ec its ']'.
bool matchBracket(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            // With a '^' skipped and `sig` false, a hit returns false and running off the end
            // returns true.
            p++;
            if (matchClass(c, uc(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // A range needs a character between '-' and the closing ']'. In "[a-z]" p moves from
            // 'a' to 'z' and both ends are compared; in "[a-]" p + 2 is the ']' so the '-' is
            // taken literally.
            p += 2;
            if (uc(*(p - 2)) <= c && c <= uc(*p)) return sig;
        } else if (uc(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// Tests one subject character against the item p..ep without moving s. The end of the subject
// fails before s is read, which also ends the loops of maxExpand and minExpand.
bool singleMatch(Matcher& m, const char* s, const char* p, const char* ep) {
    if (s >= m.srcEnd) return false;
    int c = uc(*s);
    switch (*p) {
    case '.':
        step(m);
        return true;
    case kEsc:
        step(m);
        return matchClass(c, uc(*(p + 1)));
    case '[':
        // A set may be scanned to its end for one character, so its length counts: 40 bytes cost 1
        // + 40 / 16 = 3 steps.
        step(m, 1 + (ep - p) / kBytesPerStep);
        return matchBracket(c, p, ep - 1);
    default:
        step(m);
        return uc(*p) == c;
    }
}

// p points at the two delimiters after "%b". For "()" on "(a(b)c)" `open` runs 1, 2, 1, 0 and the
// result is just past the last ')'. The closing delimiter is tested first, so with two equal
// delimiters the next occurrence closes.
const char* matchBalance(Matcher& m, const char* s, const char* p) {
    if (p >= m.patEnd - 1) luaL_error(m.L, "malformed pattern (missing arguments to '%%b')");
    if (s >= m.srcEnd || *s != *p) return nullptr;
    int b = *p, e = *(p + 1), open = 1;
    while (++s < m.srcEnd) {
        step(m);
        if (*s == e) {
            if (--open == 0) return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

// Takes as many characters as possible, then gives them back one at a time until the rest of the
// pattern matches. For "a*ab" on "aaab", i reaches 3, the rest fails there, and it succeeds at i =
// 2.
const char* maxExpand(Matcher& m, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t i = 0;
    while (singleMatch(m, s + i, p, ep)) i++;
    for (; i >= 0; i--)
        if (const char* res = match(m, s + i, ep + 1)) return res;
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails, so "<.->"
// on "<a><b>" stops at "<a>".
const char* minExpand(Matcher& m, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* res = match(m, s, ep + 1)) return res;
        if (!singleMatch(m, s, p, ep)) return nullptr;
        s++;
    }
}

// Opens a capture and matches the whole remaining pattern from inside it. On failure the level is
// taken back, so the caller's next alternative finds the captures as they were before.
const char* startCapture(Matcher& m, const char* s, const char* p, std::ptrdiff_t what) {
    if (m.level >= kMaxCaptures) luaL_error(m.L, "too many captures");
    m.capture[m.level].init = s;
    m.capture[m.level].len = what;
    m.level++;
    const char* res = match(m, s, p);
    if (!res) m.level--;
    return res;
}

const char* endCapture(Matcher& m, const char* s, const char* p) {
    int l = captureToClose(m);
    m.capture[l].len = s - m.capture[l].init;
    const char* res = match(m, s, p);
    // Reopens the group, because another alternative may close it at a different place.
    if (!res) m.capture[l].len = kUnfinished;
    return res;
}

const char* matchCapture(Matcher& m, const char* s, int l) {
    l = checkCapture(m, l);
    // A position capture has length -2, which turns into a huge unsigned value; the size test
    // below then fails and memcmp is not reached.
    std::size_t len = std::size_t(m.capture[l].len);
    step(m, 1 + std::int64_t(len) / kBytesPerStep);
    if (std::size_t(m.srcEnd - s) >= len && std::memcmp(m.capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

const char* matchFrontier(Matcher& m, const char* s, const char*& p) {
    p += 2;
    if (*p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
    const char* ep = classEnd(m, p);
    // Both ends of the subject count as a zero byte. "%f[%w]" therefore matches before the first
    // letter of "ab", where the previous value is 0 and the current one is in the set.
    int previous = s == m.srcInit ? 0 : uc(*(s - 1));
    int current = s < m.srcEnd ? uc(*s) : 0;
    step(m, 1 + (ep - p) / kBytesPerStep);
    if (!matchBracket(previous, p, ep - 1) && matchBracket(current, p, ep - 1)) {
        p = ep;
        return s;
    }
    return nullptr;
}

// A single character class with its optional repetition suffix.
const char* matchItem(Matcher& m, const char* s, const char*& p, bool& more) {
    // Sets `more` when match can go on in its own loop from the updated p and the returned s;
    // otherwise the result is final, because the rest of the pattern has already been matched or
    // the item has failed.
    const char* ep = classEnd(m, p);
    more = false;
    if (!singleMatch(m, s, p, ep)) {
        if (*ep == '*' || *ep == '?' || *ep == '-') {
            p = ep + 1;
            more = true;
            return s;
        }
        return nullptr;
    }
    switch (*ep) {
    case '?':
        // Taking the character is tried first through a nested match; if the rest fails, the loop
        // continues as though the item were absent.
        if (const char* res = match(m, s + 1, ep + 1)) return res;
        p = ep + 1;
        more = true;
        return s;
    case '+':
        // The first character has already matched, so only the further ones are optional.
        return maxExpand(m, s + 1, p, ep);
    case '*':
        return maxExpand(m, s, p, ep);
    case '-':
        return minExpand(m, s, p, ep);
    default:
        // An item without a suffix continues in the loop, so a long literal pattern uses no extra
        // depth.
        p = ep;
        more = true;
        return s + 1;
    }
}

const char* match(Matcher& m, const char* s, const char* p) {
    // Bounds the C stack: with `depth` at 200, 200 nested calls are accepted and the next one
    // raises an error.
    if (m.depth-- == 0) luaL_error(m.L, "pattern too complex");
    step(m);
    bool more = true;
    while (more && s && p != m.patEnd) {
        more = false;
        switch (*p) {
        case '(':
            // The capture helpers match everything up to the end of the pattern, so `more` stays
            // false and s is already the final answer.
            if (*(p + 1) == ')')
                s = startCapture(m, s, p + 2, kPosition);
            else
                s = startCapture(m, s, p + 1, kUnfinished);
            continue;
        case ')':
            s = endCapture(m, s, p + 1);
            continue;
        case '$':
            // A '$' elsewhere than at the end falls through to matchItem as an ordinary character.
            if (p + 1 == m.patEnd) {
                s = s == m.srcEnd ? s : nullptr;
                continue;
            }
            break;
        case kEsc:
            if (*(p + 1) == 'b') {
                s = matchBalance(m, s, p + 2);
                // Skips all four characters of the item, "%b" and its two delimiters.
                if (s) p += 4, more = true;
                continue;
            }
            if (*(p + 1) == 'f') {
                s = matchFrontier(m, s, p);
                more = s != nullptr;
                continue;
            }
            if (isDigit(uc(*(p + 1)))) {
                s = matchCapture(m, s, uc(*(p + 1)));
                if (s) p += 2, more = true;
                continue;
            }
            break;
        default:
            break;
        }
        s = matchItem(m, s, p, more);
    }
    m.depth++;
    return s;
}

// The text of capture i, or its position already pushed (kPosition).
std::ptrdiff_t getCapture(Matcher& m, int i, const char* s, const char* e, const char** cap) {
    // Without captures, index 0 means the whole match s..e, which lets "%1" and table lookups work
    // for patterns without groups.
    if (i >= m.level) {
        if (i != 0) luaL_error(m.L, "invalid capture index %%%d", i + 1);
        *cap = s;
        return e - s;
    }
    std::ptrdiff_t len = m.capture[i].len;
    *cap = m.capture[i].init;
    if (len == kUnfinished) luaL_error(m.L, "unfinished capture");
    if (len == kPosition) lua_pushinteger(m.L, (m.capture[i].init - m.srcInit) + 1);
    return len;
}

void pushCapture(Matcher& m, int i, const char* s, const char* e) {
    const char* cap;
    std::ptrdiff_t len = getCapture(m, i, s, e, &cap);
    if (len != kPosition) lua_pushlstring(m.L, cap, std::size_t(len));
}

int pushCaptures(Matcher& m, const char* s, const char* e) {
    // A null s asks for explicit captures only; findAux uses this after it has pushed the two
    // positions.
    int n = (m.level == 0 && s) ? 1 : m.level;
    luaL_checkstack(m.L, n, "too many captures");
    for (int i = 0; i < n; i++) pushCapture(m, i, s, e);
    return n;
}

// Maps a script position to a 1-based start of at least 1. With length 5, -2 gives 4 and -9 gives
// 1; a positive position may lie past the end, so callers check for that.
lua_Integer startAt(lua_Integer pos, std::size_t len) {
    if (pos > 0) return pos;
    if (pos == 0) return 1;
    if (pos < -lua_Integer(len)) return 1;
    return lua_Integer(len) + pos + 1;
}

bool noSpecials(const char* p, std::size_t l) {
    std::size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false;
        // strpbrk stops at a zero byte, so the scan resumes behind each one until the whole
        // pattern is covered.
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

// Plain search; every candidate start and every compared byte is charged.
const char* findPlain(lua_State* L, const char* s1, std::size_t l1, const char* s2,
                      std::size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    l2--;
    // l1 is now the number of possible starts: a text of 10 and a needle of 3 leave 8. memchr
    // looks for the first character among these, so the memcmp of the other l2 bytes stays inside
    // the text.
    l1 -= l2;
    std::int64_t steps = 0;
    const char* found = nullptr;
    while (l1 > 0) {
        const char* init = static_cast<const char*>(std::memchr(s1, *s2, l1));
        if (!init) break;
        init++;
        steps += 1 + (init - s1 + std::int64_t(l2)) / kBytesPerStep;
        if (std::memcmp(init, s2 + 1, l2) == 0) {
            found = init - 1;
            break;
        }
        l1 -= std::size_t(init - s1);
        s1 = init;
        if (steps > kChargeEvery) charge(L, std::exchange(steps, 0));
    }
    charge(L, steps + std::int64_t(l1) / kBytesPerStep);
    return found;
}

int findAux(lua_State* L, bool find) {
    std::size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    std::size_t init = std::size_t(startAt(luaL_optinteger(L, 3, 1), ls)) - 1;
    charge(L, 1 + std::int64_t(lp) / kBytesPerStep);
    // A start equal to the length is allowed, since an empty match can still succeed there.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || noSpecials(p, lp))) {
        if (const char* s2 = findPlain(L, s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (s2 - s) + 1);
            lua_pushinteger(L, (s2 - s) + lua_Integer(lp));
            return 2;
        }
    } else {
        Matcher m;
        const char* s1 = s + init;
        bool anchor = *p == '^';
        if (anchor) p++, lp--;
        prepare(m, L, s, ls, p, lp);
        // The last attempt starts at srcEnd itself, so a pattern that accepts empty text can match
        // there; an anchored pattern gets one attempt.
        do {
            restart(m);
            if (const char* res = match(m, s1, p)) {
                flush(m);
                if (!find) return pushCaptures(m, s1, res);
                // Positions are 1-based and inclusive: "l+" in "hello" matches offsets 2 to 4 and
                // gives 3 and 4.
                lua_pushinteger(L, (s1 - s) + 1);
                lua_pushinteger(L, res - s);
                return pushCaptures(m, nullptr, nullptr) + 2;
            }
        } while (s1++ < m.srcEnd && !anchor);
        flush(m);
    }
    luaL_pushfail(L);
    return 1;
}

int find(lua_State* L) { return findAux(L, true); }
int matchText(lua_State* L) { return findAux(L, false); }

// Iterator state kept in a userdata between calls. Its pointers lead into the two strings held by
// the same closure.
struct GMatch {
    const char* src;
    const char* p;
    const char* lastMatch;
    Matcher m;
};

int gmatchStep(lua_State* L) {
    auto* g = static_cast<GMatch*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called on another coroutine than the one that created it, so errors,
    // charges and results must use the current thread.
    g->m.L = L;
    for (const char* src = g->src; src <= g->m.srcEnd; src++) {
        restart(g->m);
        const char* e = match(g->m, src, g->p);
        // Refuses an empty match where the last one ended: "%a*" on "abc" yields "abc" once, not
        // an empty string after it.
        if (e && e != g->lastMatch) {
            g->src = g->lastMatch = e;
            flush(g->m);
            return pushCaptures(g->m, src, e);
        }
    }
    flush(g->m);
    return 0;
}

int gmatch(lua_State* L) {
    std::size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    std::size_t init = std::size_t(startAt(luaL_optinteger(L, 3, 1), ls)) - 1;
    lua_settop(L, 2); // the strings stay alive as upvalues
    auto* g = static_cast<GMatch*>(lua_newuserdatauv(L, sizeof(GMatch), 0));
    // Puts src one past srcEnd, so the first step finds nothing to try and ends the iteration.
    if (init > ls) init = ls + 1;
    // A leading '^' isn't removed here, so it matches a literal '^' rather than anchoring.
    prepare(g->m, L, s, ls, p, lp);
    g->src = s + init;
    g->p = p;
    g->lastMatch = nullptr;
    lua_pushcclosure(L, gmatchStep, 3);
    return 1;
}

void addText(Matcher& m, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = m.L;
    std::size_t l = 0;
    const char* news = lua_tolstring(L, 3, &l);
    step(m, 1 + std::int64_t(l) / kBytesPerStep);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(news, kEsc, l))) != nullptr) {
        luaL_addlstring(b, news, std::size_t(p - news));
        p++;
        if (*p == kEsc) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, std::size_t(e - s));
        } else if (isDigit(uc(*p))) {
            const char* cap;
            std::ptrdiff_t len = getCapture(m, *p - '1', s, e, &cap);
            // getCapture has pushed the position, and luaL_addvalue takes it off the stack again.
            if (len == kPosition)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, std::size_t(len));
        } else {
            // A '%' at the very end also arrives here, because p then reads the closing zero byte.
            luaL_error(L, "invalid use of '%c' in replacement string", kEsc);
        }
        // Counts off the text up to and including the escaped character: in "a%1b" p is at offset
        // 2, so l goes from 4 to 1.
        l -= std::size_t(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Adds the replacement of one match; false when the match is kept as it was.
bool addValue(Matcher& m, luaL_Buffer* b, const char* s, const char* e, int type) {
    lua_State* L = m.L;
    switch (type) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = pushCaptures(m, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushCapture(m, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        addText(m, b, s, e);
        return true;
    }
    // False or nil keeps the matched text. The value is popped first because the buffer needs its
    // own data back at the top of the stack.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, std::size_t(e - s));
        return false;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
    return true;
}

int gsub(lua_State* L) {
    std::size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastMatch = nullptr;
    int type = lua_type(L, 3);
    // The default covers an empty match at each position and at the end: an empty pattern on "abc"
    // matches 4 times.
    lua_Integer maxCount = luaL_optinteger(L, 4, lua_Integer(srcl) + 1);
    bool anchor = *p == '^';
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L,
                     type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION ||
                         type == LUA_TTABLE,
                     3, "string/function/table");
    Matcher m;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) p++, lp--;
    prepare(m, L, src, srcl, p, lp);
    while (n < maxCount) {
        restart(m);
        const char* e = match(m, src, p);
        if (e && e != lastMatch) {
            n++;
            // addValue stands on the left of || so that it runs for each match, even once
            // `changed` is true.
            changed = addValue(m, &b, src, e, type) || changed;
            src = lastMatch = e;
        } else if (src < m.srcEnd) {
            // Without a usable match one character is copied and the search moves on, which also
            // gets past the place where an empty match was just replaced.
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    flush(m);
    if (!changed) {
        // Returns the subject itself when no replacement took effect; the count may still be above
        // zero.
        lua_pushvalue(L, 1);
    } else {
        // Copies what is left after the count ran out or an anchored attempt finished.
        luaL_addlstring(&b, src, std::size_t(m.srcEnd - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

} // namespace

void installPatterns(lua_State* L) {
    static const luaL_Reg functions[] = {{"find", find},
                                         {"match", matchText},
                                         {"gmatch", gmatch},
                                         {"gsub", gsub},
                                         {nullptr, nullptr}};
    // The global "string" table must exist already; these four entries are set in it and its other
    // functions stay.
    lua_getglobal(L, "string");
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

} // namespace kw::script::detail
