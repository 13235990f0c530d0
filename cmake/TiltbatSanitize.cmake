# AddressSanitizer and UndefinedBehaviorSanitizer for every target defined after
# this file is included, the raylib-compatible layer and the tests among them.
option(TILTBAT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TILTBAT_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "TILTBAT_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # Undefined behaviour aborts the process so that a test run fails on it,
  # instead of printing a report and going on.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # The game keeps the libraries it loads at run time loaded until exit, so
  # that leak reports from them stay attributable (see keep_modules.c).
  function(tiltbat_keep_modules)
    target_sources(tiltbat PRIVATE "${PROJECT_SOURCE_DIR}/sanitize/keep_modules.c")
    target_link_options(tiltbat PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endfunction()
  cmake_language(DEFER CALL tiltbat_keep_modules)
  message(STATUS "Tiltbat: building with AddressSanitizer and UndefinedBehaviorSanitizer")
endif()
