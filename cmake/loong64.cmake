# 64-bit LoongArch (Loongson 3A5000 and later, LSX), a release architecture
# from Debian 14 on. Debian 12's clang 14 knows no LoongArch, and its
# qemu 7.2 cannot run forky's glibc (LSX): the compiler, the binutils and
# the emulator are forky's, from this machine's root of that release
# (scripts/roots: host_root_packages), run through its own loader; the
# emulator by a binfmt_misc entry of the tests' own (scripts/in-root).
set(CMAKE_SYSTEM_PROCESSOR loongarch64)
set(cross_triplet loongarch64-linux-gnu)
set(host_root_packages clang-21,qemu-user)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
set(CMAKE_C_COMPILER ${cross_binutils}/clang)
set(CMAKE_CXX_COMPILER ${cross_binutils}/clang++)
