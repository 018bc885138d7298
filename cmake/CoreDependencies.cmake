# The libraries the core compiles against: Ceres Solver (the least-squares solver), Eigen
# (linear algebra) and Boost.Math (distribution quantiles).
#
# SA_COMPILE_CHECK_ONLY is for compiling the core for another processor without that
# processor's libraries (scripts/cross-check-arm.sh): nothing is linked, so the targets
# carry only the build machine's headers, searched after the cross compiler's own.
if(SA_COMPILE_CHECK_ONLY)
  foreach(target Ceres::ceres Eigen3::Eigen Boost::headers)
    add_library(${target} INTERFACE IMPORTED)
  endforeach()
  target_include_directories(Eigen3::Eigen SYSTEM INTERFACE /usr/include/eigen3)
  target_link_libraries(Ceres::ceres INTERFACE Eigen3::Eigen)
  foreach(target Ceres::ceres Boost::headers)
    target_compile_options(${target} INTERFACE -idirafter /usr/include)
  endforeach()
else()
  find_package(Ceres REQUIRED)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  find_package(Boost 1.74 REQUIRED)
endif()
