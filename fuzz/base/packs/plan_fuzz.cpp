// Update plans on any bytes: parse fails cleanly, or gives a plan whose
// counts agree with its header.
#include "base/pack_block.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::PackPlan plan;
    if (!plan.parse(kw::ByteView(data, size))) return 0;
    if (plan.smallSizes.size() != plan.index.blockCount ||
        plan.index.entries.size() != plan.index.fileCount || plan.header.size() != 32)
        std::abort();
    return 0;
}
