// SPDX-License-Identifier: Zlib
// The KWZ files that ship in examples/ decode, and libxmp loads what comes out.
#include <gtest/gtest.h>
#include <xmp.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/decode_helpers.h"

namespace unkwz {
namespace {
// A file that cannot be opened yields an empty vector rather than an error, which is why the test
// checks for emptiness before decoding.
std::vector<uint8_t> ReadExample(const std::string &name) {
  // Binary mode matters: text mode on Windows would translate line endings and stop at a 0x1A
  // byte, corrupting the data.
  std::ifstream file(std::string(UNKWZ_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ShippedExample : public testing::TestWithParam<const char *> {};

TEST_P(ShippedExample, DecodesToAModuleThatLoads) {
  const std::vector<uint8_t> kwz = ReadExample(GetParam());
  ASSERT_FALSE(kwz.empty()) << GetParam() << " is missing";
  const DecodeOutcome decoded = DecodeWithLibrary(kwz);
  ASSERT_EQ(decoded.result, 0);
  xmp_context context = xmp_create_context();
  EXPECT_EQ(xmp_load_module_from_memory(context, decoded.module.data(), static_cast<long>(decoded.module.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  // The module behind info.mod belongs to the context, so its name must be read before the release
  // below.
  EXPECT_STREQ(info.mod->name, "unkwz demo tune");
  xmp_release_module(context);
  xmp_free_context(context);
}

// All the files listed must carry the same song title, since the test body compares against one
// fixed name.
INSTANTIATE_TEST_SUITE_P(Examples, ShippedExample, testing::Values("tune-mod.kwz", "tune-xm.kwz", "tune-it.kwz"));
}  // namespace

}  // namespace unkwz
