#include "lzs.h"

#include <gtest/gtest.h>

TEST(LzsSmoke, Builds) { EXPECT_TRUE(LzsCompress({}).size() == 4); }
