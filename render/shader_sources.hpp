// The GLSL 330 sources of render/shaders/, embedded as text at build time
// after glslangValidator has checked them.
#pragma once

#include <string_view>

namespace kr::render {

// The text of a source by its file name ("pixel_main.frag"); empty when
// there is none.
std::string_view shaderSource(std::string_view file);

} // namespace kr::render
