/*
 * Defines the fixed-size records and numbers from which a dump file is put together. The Header
 * leads to an array of Directory entries, each pairing a stream type with the place of its data,
 * and records inside the streams point onward in the same way. Those places are offsets from the
 * start of the file, not addresses. Packing and the size checks at the end hold the layout to the
 * format.
 */
#pragma once

// On-disk records of the minidump format, byte for byte. Everything is little-endian
// and packed: 64-bit fields inside lists sit on 4-byte boundaries.

#include <cstdint>

namespace qz4::crash {

// Written little-endian, the bytes in the file read 4D 44 4D 50.
constexpr uint32_t kMinidumpSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kMinidumpVersion = 0xa793;

enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  // Linux streams: raw copies of the /proc files of the dumped process.
  kLinuxProcStatus = 0x47670004,
  kLinuxCmdLine = 0x47670006,
  kLinuxAuxv = 0x47670008,
  kLinuxMaps = 0x47670009,
};

constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint16_t kArchAmd64 = 9;
constexpr uint16_t kArchArm64 = 12;
constexpr uint32_t kCvSignatureElfBuildId = 0x4c457042;  // "BpEL"
constexpr uint32_t kMiscInfoProcessId = 1;

#pragma pack(push, 1)

struct LocationDescriptor {
  uint32_t dataSize;
  uint32_t rva;
};

// The start is an address in the dumped process; the location says where the file keeps the copy.
struct MemoryDescriptor {
  uint64_t startOfMemoryRange;
  LocationDescriptor memory;
};

struct Header {
  uint32_t signature;
  uint32_t version;
  uint32_t numberOfStreams;
  uint32_t streamDirectoryRva;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint64_t flags;
};

struct Directory {
  uint32_t streamType;
  LocationDescriptor location;
};

struct Thread {
  uint32_t threadId;
  uint32_t suspendCount;
  uint32_t priorityClass;
  uint32_t priority;
  uint64_t teb;
  MemoryDescriptor stack;
  LocationDescriptor threadContext;
};

struct FixedFileInfo {
  uint32_t fields[13];
};

// Without packing, reserved0 would move from offset 92 to 96 and a module would take 112 bytes
// instead of 108, shifting the rest of the list.
struct Module {
  uint64_t baseOfImage;
  uint32_t sizeOfImage;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint32_t moduleNameRva;
  FixedFileInfo versionInfo;
  LocationDescriptor cvRecord;
  LocationDescriptor miscRecord;
  uint64_t reserved0;
  uint64_t reserved1;
};

// numberParameters tells how many of the 15 information slots count; the array keeps its full size
// regardless.
struct ExceptionRecord {
  uint32_t exceptionCode;
  uint32_t exceptionFlags;
  uint64_t exceptionRecord;
  uint64_t exceptionAddress;
  uint32_t numberParameters;
  uint32_t unusedAlignment;
  uint64_t exceptionInformation[15];
};

struct ExceptionStream {
  uint32_t threadId;
  uint32_t alignment;
  ExceptionRecord exceptionRecord;
  LocationDescriptor threadContext;
};

struct SystemInfo {
  uint16_t processorArchitecture;
  uint16_t processorLevel;
  uint16_t processorRevision;
  // One byte wide, so PrepareSystem clamps the count to between 1 and 255: 300 processors are
  // recorded as 255.
  uint8_t numberOfProcessors;
  uint8_t productType;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  uint32_t csdVersionRva;
  uint16_t suiteMask;
  uint16_t reserved2;
  uint32_t cpuInfo[6];  // x86: vendor id (3 words), version, features, AMD features
};

// The bits in flags1 tell a reader which fields hold data; kMiscInfoProcessId covers processId.
struct MiscInfo {
  uint32_t sizeOfInfo;
  uint32_t flags1;
  uint32_t processId;
  uint32_t processCreateTime;
  uint32_t processUserTime;
  uint32_t processKernelTime;
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);

}  // namespace qz4::crash
