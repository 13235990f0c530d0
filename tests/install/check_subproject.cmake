# Configures the consumer project afresh; its own checks fail the configure.
# Run with -P and CONSUMER_SOURCE, CONSUMER_BUILD, TILTBAT_SOURCE_DIR, GENERATOR,
# C_COMPILER, CXX_COMPILER and TILTBAT_RAYLIB set.
file(REMOVE_RECURSE "${CONSUMER_BUILD}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${CONSUMER_BUILD}" -G "${GENERATOR}"
          "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
          "-DTILTBAT_SOURCE_DIR=${TILTBAT_SOURCE_DIR}" "-DTILTBAT_RAYLIB=${TILTBAT_RAYLIB}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Configuring Tiltbat as a subproject failed (${status})")
endif()
