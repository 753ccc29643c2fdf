// Template filling for kr.tr, the language code functions and the local time
// table (a clock from noon in robot runs, so recorded runs repeat).
#include "gameapi/language_functions.hpp"

#include <charconv>
#include <ctime>
#include <limits>

namespace kr::script {

namespace {

// The first entry doubles as the answer of kr.lang when the context has no code hook, so the order
// matters. The failure text of kr.setLang repeats the list and has to change with it.
constexpr std::string_view kCodes[] = {"pt", "en", "es", "pl"};
constexpr int kDefaultPrecision = 6;

// A plain range test: it does not depend on the locale and takes negative char values, which
// std::isdigit may not be given.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void writeInteger(std::string& out, double n) {
    // The longest 64-bit integer takes 20 characters with its sign, so to_chars cannot run out of
    // room here.
    char digits[24];
    std::int64_t whole = kw::script::toInteger(n, std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::int64_t>::max(), 0);
    auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    out.append(digits, end);
}

// As C's "%.*f", with "." whatever the locale.
void writeFixed(std::string& out, double n, int precision) {
    // The precision comes from a single digit or the default 6, hence at most nine decimals: sign,
    // 309 digits, point and 9 decimals make 320 characters.
    char digits[400]; // the largest double in fixed form with nine decimals fits
    auto result =
        std::to_chars(digits, digits + sizeof digits, n, std::chars_format::fixed, precision);
    out.append(digits, result.ptr);
}

// Advances `next` only while values remain. The shared empty value lets a template with too few
// values fill up without a failure; the reference must not outlive `values`.
const Value& nextValue(std::span<const Value> values, std::size_t& next) {
    static const Value none;
    return next < values.size() ? values[next++] : none;
}

} // namespace

bool isLanguageCode(std::string_view code) {
    for (std::string_view c : kCodes)
        if (c == code) return true;
    return false;
}

std::string fillTemplate(std::string_view text, std::span<const Value> values) {
    std::string out;
    fillTemplate(text, values, out);
    return out;
}

// `text` must not view into `out`, which is emptied before the first character is read.
void fillTemplate(std::string_view text, std::span<const Value> values, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" at the very end is plain text, so "100%" stays as it is; this test also keeps
        // text[conv] below in range.
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        std::size_t conv = i + 1;
        int precision = -1;
        // Takes one precision digit. The bound leaves a character after the digit: in "%.2f" conv
        // moves from the point to the "f", while a closing "%.2" fails the test and is copied.
        if (text[conv] == '.' && conv + 2 < text.size() && isDigit(text[conv + 1])) {
            precision = text[conv + 1] - '0';
            conv += 2;
        }
        char c = text[conv];
        if (c == '%') {
            out += '%';
        } else if ((c == 'd' || c == 'i') && precision < 0) {
            const Value& v = nextValue(values, next);
            if (v.kind == Value::Number)
                writeInteger(out, v.number);
            else
                out += v.text();
        } else if (c == 'f') {
            // A value that is missing or no number prints as 0, so "%f" without values gives
            // "0.000000".
            const Value& v = nextValue(values, next);
            writeFixed(out, v.kind == Value::Number ? v.number : 0,
                       precision < 0 ? kDefaultPrecision : precision);
        } else if (c == 's' && precision < 0) {
            out += nextValue(values, next).text();
        } else {
            // Copies from the "%" through the conversion character: "%.2d" comes out whole, and
            // for "%5d" this copies "%5" and the next round adds the "d".
            out.append(text.substr(i, conv + 1 - i));
        }
        // Resumes after the conversion character, so the second "%" of "%%" does not start a
        // placeholder of its own.
        i = conv;
    }
}

namespace {

void pushTime(const LanguageContext& context, Call& c) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    double hour = local.tm_hour, min = local.tm_min, sec = local.tm_sec;
    // Replaces the time of day alone; day, month, year and unix keep the system clock. 3725
    // seconds give 13:02:05.
    if (context.robotSeconds) {
        std::int64_t s = kw::script::toInteger(context.robotSeconds(), 0,
                                               std::numeric_limits<std::int64_t>::max(), 0);
        hour = double(12 + s / 3600);
        min = double((s / 60) % 60);
        sec = double(s % 60);
    }
    kw::Plain table = kw::Plain::makeTable();
    table.set("hour", kw::Plain::fromNumber(hour));
    table.set("min", kw::Plain::fromNumber(min));
    table.set("sec", kw::Plain::fromNumber(sec));
    table.set("day", kw::Plain::fromNumber(local.tm_mday));
    // std::tm counts months from 0 and years from 1900; scripts get the calendar numbers.
    table.set("month", kw::Plain::fromNumber(local.tm_mon + 1));
    table.set("year", kw::Plain::fromNumber(local.tm_year + 1900));
    table.set("unix", kw::Plain::fromNumber(double(now)));
    c.push(context.host.engine().toValue(table));
}

} // namespace

void offerLanguage(LanguageContext& context) {
    // The functions below keep this pointer, so the context must live as long as the host can call
    // them.
    LanguageContext* ctx = &context;
    // Interface texts are translated every frame: the key, the values and
    // the filled text reuse the storage of the last call.
    ctx->host.offer("", "tr",
                    [ctx, key = std::string(), values = std::vector<Value>(),
                     out = std::string()](Call& c) mutable {
                        c.text(1, key);
                        values.clear();
                        // Argument 1 is the key; the values for the placeholders start at argument
                        // 2.
                        for (int i = 2; i <= c.count(); ++i) values.push_back(c.arg(i));
                        if (ctx->translate)
                            fillTemplate(ctx->translate(key), values, out);
                        else
                            fillTemplate(key, values, out);
                        values.clear(); // holds no table of the script past the call
                        c.pushText(out);
                    });
    ctx->host.offer("", "lang", [ctx](Call& c) {
        c.push(Value(ctx->code ? ctx->code() : std::string(kCodes[0])));
    });
    // Tested once, while offering: a pointer hook set later has no effect. The other hooks are
    // tested at each call.
    if (ctx->pointer) ctx->host.offer("map", "pointer", [ctx](Call& c) { ctx->pointer(c); });
    ctx->host.offer("", "time", [ctx](Call& c) { pushTime(*ctx, c); });
    ctx->host.offer("", "setLang", [ctx](Call& c) {
        std::string code = c.text(1);
        // An unknown code fails before the language or the setting is touched.
        if (!isLanguageCode(code)) return c.fail("kr.setLang: the game speaks pt, en, es and pl");
        if (ctx->change) ctx->change(code);
        std::string ignored;
        // The error text of the store is dropped: a failed save is not reported to the script.
        if (ctx->settings) ctx->settings->set("client", "lang", Value(code), ignored);
    });
}

} // namespace kr::script
