# GoogleTest compiled from Debian's sources (/usr/src/googletest) for a cross build, where the build machine's
# installed libraries cannot be linked; the targets carry the names find_package(GTest) gives.
set(VH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built into cross builds")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${VH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(vh_gtest_target gtest gtest_main gmock gmock_main)
  if(TARGET ${vh_gtest_target} AND NOT TARGET GTest::${vh_gtest_target})
    add_library(GTest::${vh_gtest_target} ALIAS ${vh_gtest_target})
  endif()
endforeach()
if(NOT TARGET GTest::GTest)
  add_library(GTest::GTest ALIAS gtest)
  add_library(GTest::Main ALIAS gtest_main)
endif()
# The test programs cannot run on the build machine at link time: ctest lists their tests when it runs them,
# through the emulator (wine) that the toolchain file names.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
