# The x86-64 build: the host's compilers, asked for 64-bit code explicitly.
set(CMAKE_C_FLAGS_INIT "-m64")
set(CMAKE_CXX_FLAGS_INIT "-m64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m64")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m64")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m64")
# The static tool links the libc.a of this machine's root of the release of
# its row (scripts/roots), not the glibc that this machine happens to have
# installed: the same tool, with its security updates, wherever it is built.
# Its sources include C headers alone, which the root holds. The sanitized
# build links it dynamically, against this machine's glibc.
if(NOT OSIDENTITY_SANITIZE)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/roots tool-root x86_64
    OUTPUT_VARIABLE tool_sysroot OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
# GCC looks for its own start-up files and libgcc beside itself, and for
# libc in its own library folder too: all of them the root's, first.
if(tool_sysroot)
  set(tool_options --sysroot=${tool_sysroot})
  file(GLOB tool_gcc_dir ${tool_sysroot}/usr/lib/gcc/x86_64-linux-gnu/*)
  set(tool_link_options -B${tool_gcc_dir}/ -B${tool_sysroot}/usr/lib/x86_64-linux-gnu/
    -L${tool_gcc_dir} -L${tool_sysroot}/usr/lib/x86_64-linux-gnu)
endif()
