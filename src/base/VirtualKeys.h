#pragma once

#include <cstdint>

// Windows virtual-key codes: the key half of a packed hotkey. The settings file stores
// these, so they stay the program's key codes on every platform.
namespace qz4::vk {

enum : std::uint32_t {
  kBack = 0x08,
  kTab = 0x09,
  kClear = 0x0C,  // number-pad 5 with Num Lock off
  kReturn = 0x0D,
  kPause = 0x13,
  kCapital = 0x14,
  kEscape = 0x1B,
  kSpace = 0x20,
  kPrior = 0x21,
  kNext = 0x22,
  kEnd = 0x23,
  kHome = 0x24,
  kLeft = 0x25,
  kUp = 0x26,
  kRight = 0x27,
  kDown = 0x28,
  kPrint = 0x2A,
  kSnapshot = 0x2C,  // the Print Screen key
  kInsert = 0x2D,
  kDelete = 0x2E,
  k0 = 0x30,  // '0'..'9' and 'A'..'Z' are their own codes
  kA = 0x41,
  kNumpad0 = 0x60,
  kNumpad9 = 0x69,
  kMultiply = 0x6A,
  kAdd = 0x6B,
  kSeparator = 0x6C,
  kSubtract = 0x6D,
  kDecimal = 0x6E,
  kDivide = 0x6F,
  kF1 = 0x70,
  kF12 = 0x7B,
  kF24 = 0x87,
  kNumLock = 0x90,
  kScroll = 0x91,
  // The punctuation keys, named after what they give on the US layout.
  kOem1 = 0xBA,       // ;
  kOemPlus = 0xBB,    // =
  kOemComma = 0xBC,   // ,
  kOemMinus = 0xBD,   // -
  kOemPeriod = 0xBE,  // .
  kOem2 = 0xBF,       // /
  kOem3 = 0xC0,       // `
  kOem4 = 0xDB,       // [
  kOem5 = 0xDC,       // backslash
  kOem6 = 0xDD,       // ]
  kOem7 = 0xDE,       // '
  kOem102 = 0xE2,     // the extra backslash key of 102-key keyboards
};

}  // namespace qz4::vk
