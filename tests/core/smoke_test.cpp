/*
 * Shows that a test builds and runs, using one error text.
 */
#include <gtest/gtest.h>
#include "core/error.hpp"
TEST(Smoke, Builds) { EXPECT_EQ(qt::AppError::cancelled().display(), "Anmeldung abgebrochen"); }
