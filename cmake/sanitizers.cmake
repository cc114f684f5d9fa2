# Compile and link flags of the sanitizer builds. Every one stops at its first finding
# (-fno-sanitize-recover=all): a report that lets the run go on is easily missed in a log,
# and a fuzzer only records an input when the process dies.
# The fuzz harness self-check (scripts/check_fuzz_harness.sh) builds its planted target with
# this file too, so that it checks these very flags.
set(vox_no_recover -fno-sanitize-recover=all)
if(VOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer ${vox_no_recover})
  add_link_options(-fsanitize=address,undefined)
endif()
if(VOX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer ${vox_no_recover})
  add_link_options(-fsanitize=thread)
endif()
if(VOX_FUZZ)
  # -O1 as libFuzzer suggests: unoptimised code spends a fuzz run's time on itself.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer ${vox_no_recover} -O1)
  add_link_options(-fsanitize=address,undefined)
endif()
