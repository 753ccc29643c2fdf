// The codes a quad vertex carries below 0 in its source and mode, shared by
// the quad batches (render/vertex_kinds.hpp) and pixelMain, which gets this
// text after its #version line. The text is both C++ and GLSL. Codes are
// compared with the point halfway to their neighbour, so that no rounding
// of an interpolated value can swap them.
// Source (pick.x): a sprite page (0 and above), the batch's own texture, or
// layer L of the shared picture array as KIND_SHARED_BASE - L.
#define KIND_OWN_IMAGE -1.0
#define KIND_SHARED_BASE -2.0
#define KIND_SHARED_AT_MOST -1.5
// Mode (pick.y): a dress mask page (0 and above), the texel as it is, the
// sprite's shape in white, the shape with its rim only, a glass box.
#define KIND_PLAIN -1.0
#define KIND_SHAPE -2.0
#define KIND_RIM -3.0
#define KIND_GLASS -4.0
#define KIND_SHAPE_AT_MOST -1.5
#define KIND_RIM_AT_MOST -2.5
#define KIND_GLASS_AT_MOST -3.5
