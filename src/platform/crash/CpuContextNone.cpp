// Processors without a register layout here: the writer reports itself unsupported.

#include "platform/crash/CpuContext.h"

namespace qz4::crash {

bool CpuContextSupported() { return false; }
std::size_t CpuContextSize() { return 0; }
void FillProcessorInfo(SystemInfo&) {}
void ContextFromSignal(const ucontext_t&, uint8_t*) {}
bool ContextFromStoppedThread(pid_t, uint8_t*) { return false; }
uint64_t ContextStackPointer(const uint8_t*) { return 0; }

}  // namespace qz4::crash
