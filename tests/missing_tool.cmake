# Stands in for a check whose tool is missing: skipped outside CI, a failure
# in CI, where every check must run. Run with -P and REASON set.
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "${REASON}; CI runs every check")
endif()
message("SKIPPED: ${REASON}")
