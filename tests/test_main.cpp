// The entry of the test binaries that link the shell: an object of the binary
// itself takes the place of the shell's weak main, where gtest_main's, drawn
// from its archive only for a missing main, would not.
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
