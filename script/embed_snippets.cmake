# Writes OUT, a C++ file holding each Lua source of FILES as text, found by its
# file name without the extension through kr::script::snippetSource. Run with
# cmake -P.
set(body "")
set(table "")
set(n 0)
foreach(file ${FILES})
  file(READ ${file} text)
  get_filename_component(name ${file} NAME_WE)
  string(APPEND body "constexpr char source${n}[] = R\"lua(${text})lua\";\n")
  string(APPEND table "    {\"${name}\", source${n}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated at build time from script/snippets/: the Lua sources as text.
#include \"script/snippets.hpp\"

namespace kr::script {
namespace {
${body}
struct Entry {
    std::string_view name;
    std::string_view text;
};
constexpr Entry kSources[] = {
${table}};
} // namespace

std::string_view snippetSource(std::string_view name) {
    for (const Entry& e : kSources)
        if (e.name == name) return e.text;
    return {};
}

} // namespace kr::script
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
