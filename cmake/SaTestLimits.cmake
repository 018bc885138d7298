# Every test carries a label and a time limit, so that one that hangs ends as a failure
# instead of holding the suite:
#   quick   the core tests and checks, each well under a second
#   slow    core tests of seconds: reference problems, big tables, stress runs
#   window  the window and dialog tests (offscreen or on a virtual X server)
# "ctest -L quick" runs the short ones, "ctest -LE slow" all but the long ones, and plain
# ctest (./test.sh) everything. The limits are in seconds, generous for a loaded machine,
# and ten times that in a sanitizer build, which runs many times slower.

set(SA_TEST_TIMEOUT_SCALE 1)
if(SA_SANITIZE OR SA_TSAN)
  set(SA_TEST_TIMEOUT_SCALE 10)
endif()
math(EXPR SA_TIMEOUT_quick "60 * ${SA_TEST_TIMEOUT_SCALE}")
math(EXPR SA_TIMEOUT_slow "600 * ${SA_TEST_TIMEOUT_SCALE}")
math(EXPR SA_TIMEOUT_window "600 * ${SA_TEST_TIMEOUT_SCALE}")

# sa_label_tests(LABEL TEST...): gives the tests their label and that label's time limit.
function(sa_label_tests label)
  if(NOT DEFINED SA_TIMEOUT_${label})
    message(FATAL_ERROR "sa_label_tests: unknown label '${label}' (quick, slow, window)")
  endif()
  set_tests_properties(${ARGN} PROPERTIES LABELS ${label} TIMEOUT ${SA_TIMEOUT_${label}})
  set_property(GLOBAL APPEND PROPERTY SA_LIMITED_TESTS ${ARGN})
endfunction()

# sa_check_test_limits(DIR): refuses, when the build is configured, a test of DIR or of a
# folder below it that was added without sa_label_tests. (Tests listed by
# gtest_discover_tests are named only when ctest runs; sa_gtest_folder labels them.)
function(sa_check_test_limits dir)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(limited GLOBAL PROPERTY SA_LIMITED_TESTS)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST limited)
      message(FATAL_ERROR "test ${test} (${dir}) has no label and time limit: give it them with sa_label_tests")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    sa_check_test_limits(${sub})
  endforeach()
endfunction()
