# Writes OUT, a C++ file holding each GLSL source of FILES as text, found by
# its file name through kr::render::shaderSource. Run with cmake -P.
set(body "")
set(table "")
set(n 0)
foreach(file ${FILES})
  file(READ ${file} text)
  get_filename_component(name ${file} NAME)
  string(APPEND body "constexpr char source${n}[] = R\"glsl(${text})glsl\";\n")
  string(APPEND table "    {\"${name}\", source${n}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated at build time from render/shaders/: the GLSL sources as text.
#include \"render/shader_sources.hpp\"

namespace kr::render {
namespace {
${body}
struct Entry {
    std::string_view file;
    std::string_view text;
};
constexpr Entry kSources[] = {
${table}};
} // namespace

std::string_view shaderSource(std::string_view file) {
    for (const Entry& e : kSources)
        if (e.file == file) return e.text;
    return {};
}

} // namespace kr::render
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
