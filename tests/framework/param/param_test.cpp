#include <gtest/gtest.h>

#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/registry.h"

TEST(Compile, Headers) { EXPECT_EQ(arvexo::param::New(1, "x").Build()->ID(), 1u); }
