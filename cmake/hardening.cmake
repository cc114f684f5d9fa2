# The hardening that Debian's dpkg-buildflags gives a package build, for every target of an
# optimised build (the programs the package ships among them): fortified libc calls, stack
# protector and stack clash checks, control-flow protection, position-independent programs, and
# relocations made read-only and bound at start-up. Debug and sanitizer builds go without: the
# fortified calls need optimisation, and the sanitizers bring checks of their own.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(VOX_HARDENING "Build optimised programs with Debian's hardening flags" ON)
set(vox_optimised_build TRUE)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR VOX_SANITIZE OR VOX_TSAN OR VOX_FUZZ)
  set(vox_optimised_build FALSE)
endif()

# The flags, also for a target that sets its own options and must keep these (vox_hardening_flags).
set(vox_hardening_flags)
if(VOX_HARDENING AND vox_optimised_build)
  # -U first: some compilers define a level of their own, and a second definition would warn.
  list(APPEND vox_hardening_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  # Not every architecture has these two (-fcf-protection is x86's).
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VOX_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND vox_hardening_flags ${flag})
    endif()
  endforeach()
  add_compile_options(${vox_hardening_flags})
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
