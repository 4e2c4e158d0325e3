#pragma once

namespace qz4 {

// Reads the system's font configuration ahead of the toolkit, which would otherwise read it
// when the first text is measured. Thread-safe, and meant for a thread of its own beside
// the toolkit's start: the toolkit then finds it read. False where the platform has
// nothing to read ahead, or the configuration cannot be read (the toolkit then tries it
// itself, as it always would).
bool ReadFontConfiguration();

}  // namespace qz4
