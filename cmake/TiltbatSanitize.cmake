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
  message(STATUS "Tiltbat: building with AddressSanitizer and UndefinedBehaviorSanitizer")
endif()
