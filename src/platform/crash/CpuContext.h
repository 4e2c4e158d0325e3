#pragma once

// The processor-specific part of a dump: the register record of a thread and the
// processor fields of the system info. One implementation file per architecture,
// picked by the build. Every function here is async-signal-safe.

#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "platform/crash/MinidumpFormat.h"

namespace qz4::crash {

// Large enough for the register record of every supported architecture.
constexpr std::size_t kMaxContextSize = 1232;

// False on an architecture with no dump support; the writer then installs nothing.
bool CpuContextSupported();

// Bytes of one register record as the dump stores it.
std::size_t CpuContextSize();

// Fills the processor fields of `info` (architecture, family, vendor). Called at install.
void FillProcessorInfo(SystemInfo& info);

// The registers of the faulting thread, from the frame the kernel gave its handler.
void ContextFromSignal(const ucontext_t& uc, uint8_t* out);

// The registers of a thread stopped under ptrace. False if they cannot be read.
bool ContextFromStoppedThread(pid_t tid, uint8_t* out);

// The stack pointer stored in a record made above.
uint64_t ContextStackPointer(const uint8_t* context);

}  // namespace qz4::crash
