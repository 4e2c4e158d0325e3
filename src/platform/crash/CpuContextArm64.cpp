// AArch64 register records, in the layout lldb reads for this processor: 64-bit flags,
// x0-x30, sp, pc, then cpsr, fpsr, fpcr and the 32 vector registers.

#include <elf.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>

#include <cstring>

#include "platform/crash/CpuContext.h"

namespace qz4::crash {
namespace {

constexpr uint64_t kContextArm64 = 0x80000000;
constexpr uint64_t kContextFull = kContextArm64 | 0x2 | 0x4;  // integer and floating point
constexpr uint32_t kFpsimdMagic = 0x46508001;

#pragma pack(push, 1)
struct Arm64Context {
  uint64_t contextFlags;
  uint64_t x[31];  // x29 is the frame pointer, x30 the link register
  uint64_t sp;
  uint64_t pc;
  uint32_t cpsr;
  uint32_t fpsr;
  uint32_t fpcr;
  uint8_t v[32 * 16];
};
#pragma pack(pop)
static_assert(sizeof(Arm64Context) <= kMaxContextSize);

// The signal frame keeps the floating-point state as one of a chain of records.
const uint8_t* FindFpsimd(const mcontext_t& mc) {
  const auto* p = reinterpret_cast<const uint8_t*>(mc.__reserved);
  const uint8_t* const end = p + sizeof mc.__reserved;
  while (p + 8 <= end) {
    uint32_t magic, size;
    std::memcpy(&magic, p, 4);
    std::memcpy(&size, p + 4, 4);
    if (magic == 0 || size < 8 || p + size > end) return nullptr;
    if (magic == kFpsimdMagic && size >= 16 + sizeof(Arm64Context::v)) return p;
    p += size;
  }
  return nullptr;
}

}  // namespace

bool CpuContextSupported() { return true; }

std::size_t CpuContextSize() { return sizeof(Arm64Context); }

void FillProcessorInfo(SystemInfo& info) { info.processorArchitecture = kArchArm64; }

void ContextFromSignal(const ucontext_t& uc, uint8_t* out) {
  Arm64Context ctx{};
  ctx.contextFlags = kContextFull;
  std::memcpy(ctx.x, uc.uc_mcontext.regs, sizeof ctx.x);
  ctx.sp = uc.uc_mcontext.sp;
  ctx.pc = uc.uc_mcontext.pc;
  ctx.cpsr = static_cast<uint32_t>(uc.uc_mcontext.pstate);
  if (const uint8_t* fp = FindFpsimd(uc.uc_mcontext)) {
    // head (8), fpsr (4), fpcr (4), then the vector registers
    std::memcpy(&ctx.fpsr, fp + 8, 4);
    std::memcpy(&ctx.fpcr, fp + 12, 4);
    std::memcpy(ctx.v, fp + 16, sizeof ctx.v);
  }
  std::memcpy(out, &ctx, sizeof ctx);
}

bool ContextFromStoppedThread(pid_t tid, uint8_t* out) {
  user_regs_struct r{};
  iovec io{&r, sizeof r};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &io) != 0) return false;
  Arm64Context ctx{};
  ctx.contextFlags = kContextFull;
  std::memcpy(ctx.x, r.regs, sizeof ctx.x);
  ctx.sp = r.sp;
  ctx.pc = r.pc;
  ctx.cpsr = static_cast<uint32_t>(r.pstate);
  user_fpsimd_struct fp{};
  iovec fio{&fp, sizeof fp};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRFPREG), &fio) == 0) {
    std::memcpy(ctx.v, fp.vregs, sizeof ctx.v);
    ctx.fpsr = fp.fpsr;
    ctx.fpcr = fp.fpcr;
  } else {
    ctx.contextFlags = kContextArm64 | 0x2;
  }
  std::memcpy(out, &ctx, sizeof ctx);
  return true;
}

uint64_t ContextStackPointer(const uint8_t* context) {
  uint64_t v;
  std::memcpy(&v, context + offsetof(Arm64Context, sp), sizeof v);
  return v;
}

}  // namespace qz4::crash
