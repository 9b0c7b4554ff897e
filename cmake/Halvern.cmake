# Shared helpers for the project's targets.

set(HALVERN_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# halvern_library(<target> LIBS <libs...> [SOURCES <files...>] [EXCLUDE <files...>])
# A static library made of every .cpp/.h in the calling folder (not its subfolders). A folder
# with no source yet gives an interface library, so that targets can name it from the start.
function(halvern_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;EXCLUDE" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  endif()
  foreach(_ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM ARG_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/${_ex}")
  endforeach()
  set(_cpp ${ARG_SOURCES})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${HALVERN_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_precompile_headers(${target} PRIVATE <QtCore/QString> <QtCore/QVariant> <QtCore/QByteArray>
                            <functional> <memory> <optional>)
endfunction()

# halvern_test(<name> SOURCES <files...> LIBS <libs...> [NO_QT])
# A GoogleTest executable; each test case becomes its own CTest test, so every case runs in a
# fresh process with its own temporary home.
function(halvern_test name)
  cmake_parse_arguments(ARG "NO_QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVERN_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  if(ARG_NO_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} halvern_test_support GTest::gtest GTest::gmock)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu"
                                  TIMEOUT 120)
endfunction()
