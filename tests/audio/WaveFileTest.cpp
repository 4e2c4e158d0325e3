/*
 * Checks CWaveFile against real files in a temporary folder, comparing both what its calls return
 * and the bytes left on disk. One table of byte images drives the parsing test; the other tests
 * walk the object through opening, writing, Reserve, Trim, SaveAs and closing. What Open does
 * depends on the path and the format pointer together: an existing WAV file is read, while a
 * missing one is created for writing if a format is given. Lengths in the header count only once
 * writing has ended through Trim, Close or the destructor, so most tests read the file back after
 * that point.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "AudioTestUtil.h"
#include "audio/WaveFile.h"
#include "base/Log.h"

namespace qz4 {

namespace {

using namespace audiotest;

// gtest builds a fresh fixture for each test, so no test sees files another one left in dir.
// Logging to stderr is a process-wide switch: it is turned off because many cases fail on purpose,
// and must be turned on again for the tests that follow.
class WaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override { qz4::log::SetStderrEnabled(false); }
  void TearDown() override { qz4::log::SetStderrEnabled(true); }
  TempDir dir;
};

// One row of the parsing table. Rejected rows leave the last four fields at zero, and the test
// does not look at them.
struct ParseCase {
  const char* name;
  Bytes file;
  bool accepted;
  // The offset of the first sample byte, so it includes any chunks that stand before the data, not
  // just RIFF and fmt.
  std::uint32_t headerSize = 0;
  std::uint32_t dataSize = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
};

// Header sizes add up from 12 bytes of RIFF header, 8 per chunk header and the payloads: 12 + (8 +
// 16) + 8 = 44. An odd chunk is padded to an even length, so a 3-byte "junk" adds 8 + 3 + 1 = 12
// and gives 56. With the data first, the samples begin at 12 + 8 = 20 and the fmt chunk is found
// behind them.
std::vector<ParseCase> ParseCases() {
  const Bytes fmt16 = Chunk("fmt ", FmtPayload(1, 1, 48000, 16));
  const Bytes data100 = Chunk("data", Samples(100));
  Bytes fmtShort = FmtPayload(1, 1, 48000, 16);
  // Cuts off the last two bytes of the 16-byte payload, which hold the bits per sample.
  fmtShort.resize(14);
  return {
      {"canonical", Riff({fmt16, data100}), true, 44, 100, 1, 16},
      {"fmt with extra size", Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16, true)), data100}), true, 46, 100, 1, 16},
      {"LIST after data", Riff({fmt16, data100, Chunk("LIST", Samples(26))}), true, 44, 100, 1, 16},
      {"odd chunk before fmt", Riff({Chunk("junk", Samples(3)), fmt16, data100}), true, 56, 100, 1, 16},
      {"data before fmt", Riff({data100, fmt16}), true, 20, 100, 1, 16},
      {"stereo 8 bit", Riff({Chunk("fmt ", FmtPayload(1, 2, 22050, 8)), data100}), true, 44, 100, 2, 8},
      {"32 bit", Riff({Chunk("fmt ", FmtPayload(1, 1, 8000, 32)), data100}), true, 44, 100, 1, 32},
      {"empty data", Riff({fmt16, Chunk("data", {})}), true, 44, 0, 1, 16},
      {"RIFF longer than file", Riff({fmt16, data100}, 200), false},
      {"no WAVE", Riff({fmt16, data100}, -1, "AVI "), false},
      {"no fmt", Riff({data100}), false},
      {"no data", Riff({fmt16}), false},
      {"format tag 3", Riff({Chunk("fmt ", FmtPayload(3, 1, 48000, 32)), data100}), false},
      {"3 channels", Riff({Chunk("fmt ", FmtPayload(1, 3, 48000, 16)), data100}), false},
      {"24 bits", Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 24)), data100}), false},
      {"fmt of 14 bytes", Riff({Chunk("fmt ", fmtShort), data100}), false},
      // The data chunk claims more than the RIFF range holds: reported missing.
      {"data runs past the range", Riff({fmt16, Chunk("data", Samples(100), 1000)}), false},
      {"data runs 4 bytes past the file", Riff({fmt16, Chunk("data", Samples(100), 104)}), false},
      {"chunk length near 4 GiB", Riff({Chunk("junk", Samples(4), 0xFFFFFFFF), fmt16, data100}), false},
      {"truncated RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0}, false},
  };
}

TEST_F(WaveFileTest, ParsesAcceptedFormsAndLeavesEveryFileAsItWas) {
  for (const auto& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("case.wav");
    ASSERT_TRUE(WriteAll(path, c.file));
    WAVEFORMATEX fmt{};
    CWaveFile wave;
    // The format pointer is not null, which for a missing path would mean creating a file. An
    // existing file that fails to parse must be refused, not replaced by a new one; the byte
    // comparison at the end of the loop shows that.
    ASSERT_EQ(wave.Open(U16(path).c_str(), &fmt), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(wave.GetHeaderSize(), c.headerSize);
      EXPECT_EQ(wave.GetDataSize(), c.dataSize);
      // Chunks after the data are not counted: "LIST after data" is 178 bytes on disk but reports
      // 144.
      EXPECT_EQ(wave.GetFileLength(), c.headerSize + c.dataSize);
      EXPECT_EQ(fmt.nChannels, c.channels);
      EXPECT_EQ(fmt.wBitsPerSample, c.bits);
      EXPECT_EQ(fmt.wFormatTag, 1);
      EXPECT_EQ(fmt.cbSize, 0);
      // Samples are counted per frame, over all channels: 100 bytes of 8-bit stereo are 100 / (2 *
      // 8 / 8) = 50, and of 32-bit mono 25.
      EXPECT_EQ(wave.GetSampleCount(), c.dataSize / (c.channels * c.bits / 8));
      EXPECT_FALSE(wave.IsWriting());
      // With an empty data chunk there is no first byte to read.
      if (c.dataSize) {
        EXPECT_EQ(wave.GetData()[0], Samples(1)[0]);
      }
    } else {
      EXPECT_FALSE(wave.IsOpen());
      EXPECT_EQ(wave.GetData(), nullptr);
    }
    // Closing comes before the comparison so that anything Close might write would show up in it.
    wave.Close();
    EXPECT_EQ(ReadAll(path), c.file);
  }
}

TEST_F(WaveFileTest, OpenTwiceKeepsTheFirstAndNullPathFails) {
  const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
  ASSERT_TRUE(WriteAll(a, Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16)), Chunk("data", Samples(10))})));
  ASSERT_TRUE(WriteAll(b, Riff({Chunk("fmt ", FmtPayload(1, 2, 44100, 16)), Chunk("data", Samples(20))})));
  CWaveFile wave;
  EXPECT_FALSE(wave.Open(nullptr, nullptr));
  ASSERT_TRUE(wave.Open(U16(a).c_str(), nullptr));
  WAVEFORMATEX fmt{};
  // Success here means only that a file is open, not that it is the one asked for.
  EXPECT_TRUE(wave.Open(U16(b).c_str(), &fmt));
  EXPECT_EQ(wave.GetDataSize(), 10u);
  EXPECT_EQ(fmt.nChannels, 0);  // nothing was opened, nothing copied out
}

// Open reports failure, yet the path exists afterwards with zero bytes. Callers cannot take a
// failed Open to mean that the disk is unchanged.
TEST_F(WaveFileTest, MissingPathWithoutFormatLeavesAnEmptyFile) {
  const std::string path = dir.File("missing.wav");
  CWaveFile wave;
  EXPECT_FALSE(wave.Open(U16(path).c_str(), nullptr));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A FIFO would make an ordinary open wait for its other end; it and a folder are
// refused at once, for reading, writing and saving alike, and left as they were.
TEST_F(WaveFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const std::string fifo = dir.File("fifo");
  // Nothing ever opens the other end, so a blocking open would hang the test instead of failing
  // it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The two zeros after the rate are the byte rate and block size, which Open works out itself.
  WAVEFORMATEX fmt{1, 1, 48000, 0, 0, 16, 0};
  for (const std::string& path : {fifo, dir.Path()}) {
    SCOPED_TRACE(path);
    CWaveFile wave;
    EXPECT_FALSE(wave.Open(U16(path).c_str(), nullptr));
    EXPECT_FALSE(wave.Open(U16(path).c_str(), &fmt));
    EXPECT_FALSE(wave.IsOpen());
  }
  CWaveFile writing;
  // SaveAs also returns false with nothing open, so a file must be open for the refusal below to
  // be about the FIFO.
  ASSERT_TRUE(writing.Open(U16(dir.File("new.wav")).c_str(), &fmt));
  EXPECT_FALSE(writing.SaveAs(U16(fifo).c_str()));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(WaveFileTest, WritingANewFileGivesTheCanonicalHeader) {
  const std::string path = dir.File("new.wav");
  // wFormatTag stays 0 here, but the header written carries tag 1.
  WAVEFORMATEX fmt{};
  fmt.nChannels = 1;
  fmt.nSamplesPerSec = 48000;
  fmt.wBitsPerSample = 16;
  fmt.nAvgBytesPerSec = 12345;  // ignored: computed from the other fields
  const Bytes samples = Samples(100);
  {
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(U16(path).c_str(), &fmt));
    EXPECT_TRUE(wave.IsWriting());
    EXPECT_EQ(wave.Write(samples.data(), 60), 60);
    EXPECT_EQ(wave.Write(samples.data() + 60, 40), 40);
    EXPECT_EQ(wave.Write(nullptr, 4), -1);
    EXPECT_EQ(wave.Write(samples.data(), 0), -1);
    // The two refused writes add nothing: 60 + 40 bytes at 2 bytes per sample are 50.
    EXPECT_EQ(wave.GetSampleCount(), 50u);
  }  // the destructor closes
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 144u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
  // The RIFF length leaves out its own 8-byte header: 144 - 8 = 136.
  EXPECT_EQ(Get32(file, 4), 136u);
  EXPECT_EQ(Get32(file, 16), 16u);
  EXPECT_EQ(Get16(file, 20), 1);
  EXPECT_EQ(Get32(file, 24), 48000u);
  EXPECT_EQ(Get32(file, 28), 96000u);
  EXPECT_EQ(Get16(file, 32), 2);
  EXPECT_EQ(Get16(file, 34), 16);
  EXPECT_EQ(Get32(file, 40), 100u);
  EXPECT_EQ(Bytes(file.begin() + 44, file.end()), samples);

  // It reads back; a file only read cannot be written.
  CWaveFile again;
  ASSERT_TRUE(again.Open(U16(path).c_str(), nullptr));
  EXPECT_EQ(again.Write(samples.data(), 2), -1);
  Bytes out(500);
  // A read past the end is cut to what is left and reports the bytes given.
  EXPECT_EQ(again.Read(out.data(), 500), 100u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), samples);
  EXPECT_EQ(again.Read(nullptr, 10), 0u);
  EXPECT_EQ(again.Read(out.data(), 0), 0u);
}

TEST_F(WaveFileTest, NewFileClosedUnwrittenIsABareHeader) {
  const std::string path = dir.File("bare.wav");
  WAVEFORMATEX fmt{1, 2, 44100, 0, 0, 16, 0};
  CWaveFile wave;
  ASSERT_TRUE(wave.Open(U16(path).c_str(), &fmt));
  wave.Close();
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 44u);
  EXPECT_EQ(Get32(file, 4), 36u);
  // 2 channels of 2 bytes make a 4-byte block, and 44100 * 4 = 176400.
  EXPECT_EQ(Get32(file, 28), 176400u);
  EXPECT_EQ(Get16(file, 32), 4);
}

TEST_F(WaveFileTest, ReserveBoundsWritingAndTrimCutsToLength) {
  const std::string path = dir.File("reserve.wav");
  WAVEFORMATEX fmt{1, 1, 48000, 0, 0, 16, 0};
  const Bytes samples = Samples(300);
  CWaveFile wave;
  ASSERT_TRUE(wave.Open(U16(path).c_str(), &fmt));
  ASSERT_EQ(wave.Write(samples.data(), 100), 100);
  EXPECT_FALSE(wave.Reserve(143));  // below header + data
  // Reserve takes a whole file length, header included: 244 - 44 - 100 leaves room for exactly 100
  // more bytes.
  ASSERT_TRUE(wave.Reserve(244));
  EXPECT_EQ(wave.Write(samples.data() + 100, 100), 100);
  EXPECT_EQ(wave.Write(samples.data(), 1), -1);  // the view ends here

  ASSERT_TRUE(wave.Trim());
  EXPECT_FALSE(wave.IsWriting());
  EXPECT_EQ(wave.Write(samples.data(), 2), -1);
  // Read while the file is still open, so the lengths must come from Trim and not from Close,
  // which then changes nothing.
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 244u);
  EXPECT_EQ(Get32(file, 4), 236u);  // Trim leaves a header that matches
  EXPECT_EQ(Get32(file, 40), 200u);
  wave.Close();
  EXPECT_EQ(ReadAll(path), file);
}

// A read file that Reserve puts into writing keeps every byte unless something is
// written: the "LIST" chunk after the data survives Close.
TEST_F(WaveFileTest, ReserveWithoutWritingKeepsChunksAfterTheData) {
  const Bytes original =
      Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16)), Chunk("data", Samples(100)), Chunk("LIST", Samples(12))});
  // 44 + 100 for header and data, then 8 + 12 for the "LIST" chunk.
  ASSERT_EQ(original.size(), 164u);
  struct Case {
    const char* name;
    std::uint32_t reserve;
    std::uint32_t written;  // sample bytes appended after Reserve
  } const cases[] = {
      {"at the file's length", 164, 0},
      {"below the file's length", 144, 0},
      {"growing the file", 4096, 0},
      {"growing and writing", 4096, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("list.wav");
    ASSERT_TRUE(WriteAll(path, original));
    {
      CWaveFile wave;
      ASSERT_TRUE(wave.Open(U16(path).c_str(), nullptr));
      // 144 is the smallest length accepted, header plus data. It is less than the file holds, yet
      // the 20 bytes of "LIST" must still be there after closing.
      ASSERT_TRUE(wave.Reserve(c.reserve));
      EXPECT_TRUE(wave.IsWriting());
      if (c.written) {
        ASSERT_EQ(wave.Write(Samples(c.written, 9).data(), c.written), c.written);
      }
    }
    // The inner scope has ended, so the destructor has closed the file and settled its length.
    const Bytes file = ReadAll(path);
    if (c.written == 0) {
      EXPECT_EQ(file, original);
      continue;
    }
    // Written samples replaced what followed the data: the file is header + data.
    ASSERT_EQ(file.size(), 44u + 100u + c.written);
    EXPECT_EQ(Get32(file, 4), 36u + 100u + c.written);
    EXPECT_EQ(Get32(file, 40), 100u + c.written);
    EXPECT_EQ(Bytes(file.begin() + 144, file.end()), Samples(c.written, 9));
  }
}

TEST_F(WaveFileTest, SaveAsWritesAReadableCopy) {
  const std::string src = dir.File("src.wav"), copy = dir.File("copy.wav"), copy2 = dir.File("copy2.wav");
  // A file with a trailing chunk: the copy holds header + data and says so.
  ASSERT_TRUE(WriteAll(src, Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16, true)), Chunk("data", Samples(10)),
                                  Chunk("LIST", Samples(8))})));
  // Longer than the copy to come, so leftovers would show in the file size checked below.
  ASSERT_TRUE(WriteAll(copy, Samples(5000)));  // replaced, not overlaid
  CWaveFile wave;
  EXPECT_FALSE(wave.SaveAs(U16(copy).c_str()));  // nothing open
  ASSERT_TRUE(wave.Open(U16(src).c_str(), nullptr));
  ASSERT_TRUE(wave.SaveAs(U16(copy).c_str()));
  EXPECT_FALSE(wave.SaveAs(U16(src).c_str()));  // not onto itself
  wave.Close();

  CWaveFile readBack;
  ASSERT_TRUE(readBack.Open(U16(copy).c_str(), nullptr));
  EXPECT_EQ(readBack.GetHeaderSize(), 46u);
  EXPECT_EQ(readBack.GetDataSize(), 10u);
  // The source's 46-byte header is kept, with its longer fmt chunk, and 10 data bytes follow;
  // "LIST" is dropped.
  EXPECT_EQ(std::filesystem::file_size(copy), 56u);

  // A file still being written saves with real lengths.
  CWaveFile writing;
  WAVEFORMATEX fmt{1, 1, 48000, 0, 0, 16, 0};
  ASSERT_TRUE(writing.Open(U16(dir.File("w.wav")).c_str(), &fmt));
  ASSERT_EQ(writing.Write(Samples(6).data(), 6), 6);
  // Saved while still open for writing, so the lengths must come from the 6 bytes written so far:
  // 44 + 6 = 50 in all, 42 in the RIFF header.
  ASSERT_TRUE(writing.SaveAs(U16(copy2).c_str()));
  const Bytes saved = ReadAll(copy2);
  ASSERT_EQ(saved.size(), 50u);
  EXPECT_EQ(Get32(saved, 4), 42u);
  EXPECT_EQ(Get32(saved, 40), 6u);
}

}  // namespace

}  // namespace qz4
