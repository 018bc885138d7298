# The libraries the core compiles against: Ceres Solver (the least-squares solver), Eigen
# (linear algebra), Boost.Math (distribution quantiles) and NLopt (the derivative-free
# methods).
#
# SA_COMPILE_CHECK_ONLY is for compiling the core for another processor without that
# processor's libraries (scripts/cross-check-arm.sh): nothing is linked, so the targets
# carry only the build machine's headers, searched after the cross compiler's own.
if(SA_COMPILE_CHECK_ONLY)
  foreach(target Ceres::ceres Eigen3::Eigen Boost::headers NLopt::nlopt)
    add_library(${target} INTERFACE IMPORTED)
  endforeach()
  target_include_directories(Eigen3::Eigen SYSTEM INTERFACE /usr/include/eigen3)
  target_link_libraries(Ceres::ceres INTERFACE Eigen3::Eigen)
  foreach(target Ceres::ceres Boost::headers NLopt::nlopt)
    target_compile_options(${target} INTERFACE -idirafter /usr/include)
  endforeach()
else()
  find_package(Ceres REQUIRED)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  find_package(Boost 1.74 REQUIRED)
  # Debian installs two configurations of one name (the C library and the one with the C++
  # algorithms); the C library is the one whose header nlopt.hpp wraps.
  find_library(SA_NLOPT_LIBRARY NAMES nlopt REQUIRED)
  find_path(SA_NLOPT_INCLUDE_DIR nlopt.hpp REQUIRED)
  add_library(NLopt::nlopt UNKNOWN IMPORTED)
  set_target_properties(NLopt::nlopt PROPERTIES IMPORTED_LOCATION ${SA_NLOPT_LIBRARY}
                                                INTERFACE_INCLUDE_DIRECTORIES ${SA_NLOPT_INCLUDE_DIR})
endif()
