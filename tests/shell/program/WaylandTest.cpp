// The whole program on a headless Wayland compositor (weston), judged by what
// the screen shows.
#include <gtest/gtest.h>
