# The terminal front end draws with ncurses (wide-character build).
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
target_link_libraries(host PUBLIC PkgConfig::NCURSESW)
