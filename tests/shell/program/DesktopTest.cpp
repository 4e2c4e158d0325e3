// The whole program on a composited X desktop (openbox, xcompmgr), judged by what
// the screen shows.
#include <gtest/gtest.h>
