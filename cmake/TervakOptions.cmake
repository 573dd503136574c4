# Warnings and sanitizers for every target of the project.
add_library(tervak_options INTERFACE)
target_compile_options(tervak_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wimplicit-fallthrough
  # GCC 12 reports std::string concatenation at -O3 as overlapping memcpy
  # (GCC bug 105329); the warning is noise there.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
if(TERVAK_WERROR)
  target_compile_options(tervak_options INTERFACE -Werror)
endif()
if(TERVAK_SANITIZE)
  # Line tables are all a sanitizer's report needs (the file and line of each
  # frame); full debug information costs a sixth more compile time.
  target_compile_options(tervak_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -g1)
  target_link_options(tervak_options INTERFACE -fsanitize=address,undefined)
endif()

# tervak_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(tervak_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE tervak_options ${ARG_PRIVATE_LIBS})
endfunction()

# tervak_add_test(name LABELS ... SOURCES ... LIBS ... [TIMEOUT seconds])
# One GoogleTest executable; every test case becomes a CTest test with the labels.
function(tervak_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tervak_options GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
