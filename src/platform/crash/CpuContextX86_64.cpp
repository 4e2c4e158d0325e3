// x86-64 register records, in the dump's AMD64 context layout.

#include <cpuid.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash/CpuContext.h"

namespace qz4::crash {
namespace {

constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextControl = 0x1, kContextInteger = 0x2, kContextSegments = 0x4, kContextFloat = 0x8;

#pragma pack(push, 1)
// Field order and packing are the file format. They put contextFlags at byte 48, rsp at 152, rip
// at 248 and fxsave at 256, so a field added or moved shifts everything after it.
struct Amd64Context {
  uint64_t homes[6];
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t fxsave[512];  // the FXSAVE image, the same bytes the kernel keeps
  uint8_t vectorRegisters[26 * 16];
  uint64_t vectorControl, debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};
#pragma pack(pop)
// 256 bytes before fxsave, 512 for it, 416 of vector registers and 48 for the last six fields make
// 1232.
static_assert(sizeof(Amd64Context) == 1232);
static_assert(sizeof(Amd64Context) <= kMaxContextSize);
static_assert(sizeof(user_fpregs_struct) == 512);

// Tells the dump's reader which groups of registers are filled in; the value is 0x0010000F.
constexpr uint32_t kFlags = kContextAmd64 | kContextControl | kContextInteger | kContextSegments | kContextFloat;

// The MXCSR sits at byte 24 of the FXSAVE image.
uint32_t MxCsrOf(const uint8_t* fxsave) {
  uint32_t v;
  std::memcpy(&v, fxsave + 24, sizeof v);
  return v;
}

}  // namespace

bool CpuContextSupported() { return true; }

std::size_t CpuContextSize() { return sizeof(Amd64Context); }

void FillProcessorInfo(SystemInfo& info) {
  info.processorArchitecture = kArchAmd64;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The vendor string comes back in the order ebx, edx, ecx, hence d before c. __get_cpuid returns
  // 0 for a leaf the processor lacks, and the fields then stay as they were.
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    info.cpuInfo[0] = b;
    info.cpuInfo[1] = d;
    info.cpuInfo[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    unsigned family = (a >> 8) & 0xf;
    unsigned model = (a >> 4) & 0xf;
    // The extended family is added only when the base family is 0xF: 0x00800F11 gives 0xF + 8 =
    // 23. The model test below relies on this sum, as it must also hold for families above 0xF.
    if (family == 0xf) family += (a >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf) model |= ((a >> 16) & 0xf) << 4;
    info.processorLevel = static_cast<uint16_t>(family);
    // Model in the high byte, stepping in the low one. A signature of 0x000906EA has family 6,
    // model 0x9E and stepping 0xA, so the revision is 0x9E0A.
    info.processorRevision = static_cast<uint16_t>((model << 8) | (a & 0xf));
    info.cpuInfo[3] = a;
    info.cpuInfo[4] = d;
  }
}

void ContextFromSignal(const ucontext_t& uc, uint8_t* out) {
  // Zeroed first, so fields not set below reach the dump as zeros and not as leftover stack bytes.
  Amd64Context ctx{};
  const greg_t* g = uc.uc_mcontext.gregs;
  // greg_t is signed; the cast keeps the bit pattern of addresses in the upper half.
  auto u = [](greg_t v) { return static_cast<uint64_t>(v); };
  ctx.contextFlags = kFlags;
  ctx.rax = u(g[REG_RAX]), ctx.rcx = u(g[REG_RCX]), ctx.rdx = u(g[REG_RDX]), ctx.rbx = u(g[REG_RBX]);
  ctx.rsp = u(g[REG_RSP]), ctx.rbp = u(g[REG_RBP]), ctx.rsi = u(g[REG_RSI]), ctx.rdi = u(g[REG_RDI]);
  ctx.r8 = u(g[REG_R8]), ctx.r9 = u(g[REG_R9]), ctx.r10 = u(g[REG_R10]), ctx.r11 = u(g[REG_R11]);
  ctx.r12 = u(g[REG_R12]), ctx.r13 = u(g[REG_R13]), ctx.r14 = u(g[REG_R14]), ctx.r15 = u(g[REG_R15]);
  ctx.rip = u(g[REG_RIP]);
  ctx.eflags = static_cast<uint32_t>(g[REG_EFL]);
  // cs, gs and fs share one word of the signal frame, 16 bits each.
  const uint64_t csgsfs = u(g[REG_CSGSFS]);
  // A word of 0x000300020033 gives cs 0x33, gs 2 and fs 3; gs comes before fs.
  ctx.cs = static_cast<uint16_t>(csgsfs);
  ctx.gs = static_cast<uint16_t>(csgsfs >> 16);
  ctx.fs = static_cast<uint16_t>(csgsfs >> 32);
  if (uc.uc_mcontext.fpregs) {
    std::memcpy(ctx.fxsave, uc.uc_mcontext.fpregs, sizeof ctx.fxsave);
    ctx.mxCsr = MxCsrOf(ctx.fxsave);
  }
  // Built locally and copied as bytes, so `out` needs no particular alignment, only room for
  // CpuContextSize() bytes.
  std::memcpy(out, &ctx, sizeof ctx);
}

bool ContextFromStoppedThread(pid_t tid, uint8_t* out) {
  user_regs_struct r{};
  // ptrace succeeds only if the caller is tracing `tid` and the thread is stopped. On failure
  // `out` is left untouched.
  if (ptrace(PTRACE_GETREGS, tid, nullptr, &r) != 0) return false;
  Amd64Context ctx{};
  ctx.contextFlags = kFlags;
  ctx.rax = r.rax, ctx.rcx = r.rcx, ctx.rdx = r.rdx, ctx.rbx = r.rbx;
  ctx.rsp = r.rsp, ctx.rbp = r.rbp, ctx.rsi = r.rsi, ctx.rdi = r.rdi;
  ctx.r8 = r.r8, ctx.r9 = r.r9, ctx.r10 = r.r10, ctx.r11 = r.r11;
  ctx.r12 = r.r12, ctx.r13 = r.r13, ctx.r14 = r.r14, ctx.r15 = r.r15;
  ctx.rip = r.rip;
  ctx.eflags = static_cast<uint32_t>(r.eflags);
  ctx.cs = static_cast<uint16_t>(r.cs), ctx.ds = static_cast<uint16_t>(r.ds);
  ctx.es = static_cast<uint16_t>(r.es), ctx.fs = static_cast<uint16_t>(r.fs);
  ctx.gs = static_cast<uint16_t>(r.gs), ctx.ss = static_cast<uint16_t>(r.ss);
  user_fpregs_struct fp{};
  if (ptrace(PTRACE_GETFPREGS, tid, nullptr, &fp) == 0) {
    std::memcpy(ctx.fxsave, &fp, sizeof ctx.fxsave);
    ctx.mxCsr = MxCsrOf(ctx.fxsave);
  } else {
    // The general registers are still worth keeping. Clearing the flag, which leaves 0x00100007,
    // stops a reader from taking the zeroed floating-point area for real values.
    ctx.contextFlags &= ~kContextFloat;
  }
  std::memcpy(out, &ctx, sizeof ctx);
  return true;
}

uint64_t ContextStackPointer(const uint8_t* context) {
  uint64_t v;
  // Works for records from either function above, since both write this layout; the copy allows an
  // unaligned buffer.
  std::memcpy(&v, context + offsetof(Amd64Context, rsp), sizeof v);
  return v;
}

}  // namespace qz4::crash
