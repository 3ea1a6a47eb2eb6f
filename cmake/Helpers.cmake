# kestrova_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# A Qt Test executable registered with ctest; widgets run on the offscreen platform.
function(kestrova_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/tests)
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    # QFINDTESTDATA resolves a relative __FILE__ (as a compiler cache or a
    # relocated build writes it) against the folder the compiler ran in.
    target_compile_definitions(${T_NAME} PRIVATE
        QT_TESTCASE_BUILDDIR="${CMAKE_CURRENT_BINARY_DIR}")
    # Each test gets its own working folder: the log file and other files a
    # test leaves in its current folder must not meet those of a test run
    # beside it by ctest -j.
    set(wd ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.wd)
    file(MAKE_DIRECTORY ${wd})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${wd})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
endfunction()

# kestrova_add_bench(NAME <name> SOURCES <files...> LIBS <targets...>)
# Benchmarks land in bin/bench and are run by scripts/bench, never by ctest.
function(kestrova_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    set_target_properties(${B_NAME} PROPERTIES AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
    set_property(GLOBAL APPEND PROPERTY KESTROVA_BENCHES ${B_NAME})
endfunction()
