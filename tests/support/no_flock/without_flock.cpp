// Runs a program as if every file lay on a file system that keeps no locks:
// flock(2) fails with "No locks available" (ENOLCK) for it and for every
// program it starts. A seccomp filter does it; no root is needed.
//
//   without_flock PROGRAM [ARGUMENTS...]
//
// Exit code 127 when the filter cannot be set or the program not started.

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned native_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_architecture = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

bool refuse_flock()
{
    sock_filter filter[] = {
        // Calls of another architecture's numbering are let through as they are.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const program { static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: without_flock PROGRAM [ARGUMENTS...]\n", stderr);
        return 127;
    }
    if (!refuse_flock()) {
        std::perror("without_flock: seccomp");
        return 127;
    }
    ::execv(argv[1], argv + 1);
    std::perror("without_flock: exec");
    return 127;
}
