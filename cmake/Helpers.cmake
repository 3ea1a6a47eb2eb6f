# kestrova_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# A Qt Test executable registered with ctest; widgets run on the offscreen platform.
function(kestrova_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/tests)
    target_link_libraries(${T_NAME} PRIVATE Qt::Test ${T_LIBS})
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
    # Each test gets its own working folder and its own user data folder
    # (where the log file goes): files a test leaves must not meet those of
    # a test run beside it by ctest -j, nor the user's own.
    set(wd ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.wd)
    file(MAKE_DIRECTORY ${wd})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${wd})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    # 77: the test lacked something on the machine (testing/SkipReport.h).
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${wd}/data;${KESTROVA_SANITIZER_ENV}")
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

# kestrova_add_fuzz(NAME <name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer harness beside the code it fuzzes (fuzz/FuzzHarness.h), with
# its corpus in corpus/<name>/ beside it.
#   normal builds:  fuzz_<name>_replay, a ctest test replaying seeds and corpus;
#   KESTROVA_FUZZ:  fuzz_<name> in bin/fuzz, a libFuzzer program (scripts/fuzz).
function(kestrova_add_fuzz)
    cmake_parse_arguments(F "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
    if(KESTROVA_FUZZ)
        set(target fuzz_${F_NAME})
        add_executable(${target} ${F_SOURCES})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        # Settings that only suit a long fuzzing run, not the replay tests.
        target_compile_definitions(${target} PRIVATE KESTROVA_LIBFUZZER=1)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz)
        set_property(GLOBAL APPEND PROPERTY KESTROVA_FUZZERS "${F_NAME} ${corpus}")
    else()
        set(target fuzz_${F_NAME}_replay)
        add_executable(${target} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/tests)
        set(wd ${CMAKE_CURRENT_BINARY_DIR}/${target}.wd)
        file(MAKE_DIRECTORY ${wd})
        add_test(NAME ${target} COMMAND ${target} ${corpus} WORKING_DIRECTORY ${wd})
        if(NOT F_TIMEOUT)
            set(F_TIMEOUT 600)
        endif()
        set_tests_properties(${target} PROPERTIES TIMEOUT ${F_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${wd}/data;${KESTROVA_SANITIZER_ENV}")
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(${target} PRIVATE ${F_LIBS})
endfunction()
