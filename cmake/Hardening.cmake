# The hardening Debian builds its packages with (dpkg-buildflags with bindnow added), as compiler
# and linker options so that every build has it, not only the packages: stack protector, format
# string checks, fortified libc calls, position-independent executables, and a read-only
# relocation table resolved at start (-z relro -z now).
option(VTR_HARDENING "Build with Debian's hardening flags" ON)
if(VTR_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Fortified calls need optimisation (glibc warns without it, and warnings are errors), so only
  # the optimised build types have them; the sanitizers check the same calls better without
  # them. -U first: a compiler that defines its own level would otherwise warn of the redefinition.
  if(NOT VTR_SANITIZE)
    set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>)
  endif()
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
