#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz4 {

// Turns an MP3 file into the device sample that loading it into key 1..3 sends:
// decoded on the worker, capped at the key's limit, 48000 Hz mono 16-bit with the
// canonical header. False with a message for the user when nothing usable decodes.
bool PrepareMp3ForKey(int key, const std::string& mp3Path, std::vector<std::uint8_t>& image, bool& truncated,
                      std::string& error);

// The card's notice, Chinese text and English gloss, for a sound cut at 15 seconds.
extern const char* const kCutNotice;

}  // namespace qz4
