# The firmware images Zuvivi carries: those of ZUVIVI_FIRMWARE_DIR, each with the
# minisign signature "<image>.minisig" beside it whose trusted comment says
# "zuvivi-firmware model=<name> version=<n>". Anything else in the folder stops
# the configure: a build never guesses which file is meant for a pedal.
# Sets ZUVIVI_FIRMWARE_QRC_ENTRIES (resource lines, "firmware/<model index>.bin"
# and ".bin.minisig") and ZUVIVI_FIRMWARE_FILES.
set(ZUVIVI_FIRMWARE_DIR "" CACHE PATH
    "Folder of signed firmware images for Zuvivi to carry (empty: none; Zuvivi never writes firmware then)")

# In the order of the model table (device/LooperModels.cpp).
set(zuvivi_model_names KORVAN KORVAN_DOUBLE KORVAN_NANO)
set(ZUVIVI_FIRMWARE_QRC_ENTRIES "")
set(ZUVIVI_FIRMWARE_FILES "")
if(ZUVIVI_FIRMWARE_DIR)
    if(NOT IS_DIRECTORY "${ZUVIVI_FIRMWARE_DIR}")
        message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${ZUVIVI_FIRMWARE_DIR} is not a folder")
    endif()
    file(GLOB zuvivi_fw_entries LIST_DIRECTORIES true "${ZUVIVI_FIRMWARE_DIR}/*")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZUVIVI_FIRMWARE_DIR}")
    set(zuvivi_fw_seen "")
    foreach(entry IN LISTS zuvivi_fw_entries)
        get_filename_component(name "${entry}" NAME)
        set(why "is not a firmware image with its signature beside it (<image> and <image>.minisig)")
        if(IS_DIRECTORY "${entry}")
            message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${name} ${why}")
        endif()
        if(name MATCHES "\\.minisig$")
            string(REGEX REPLACE "\\.minisig$" "" image "${entry}")
            if(NOT EXISTS "${image}" OR IS_DIRECTORY "${image}")
                message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${name} is a signature without its image")
            endif()
            continue()
        endif()
        if(NOT EXISTS "${entry}.minisig")
            message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${name} has no signature ${name}.minisig beside it")
        endif()
        file(STRINGS "${entry}.minisig" comment REGEX "^trusted comment: " LIMIT_COUNT 2)
        list(LENGTH comment lines)
        if(NOT lines EQUAL 1 OR NOT comment MATCHES
                "^trusted comment: zuvivi-firmware model=([A-Z_]+) version=([0-9]+)\r?$")
            message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${name}.minisig has no trusted comment "
                "\"zuvivi-firmware model=<name> version=<n>\"")
        endif()
        set(model "${CMAKE_MATCH_1}")
        list(FIND zuvivi_model_names "${model}" index)
        if(index LESS 0)
            message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: ${name} is signed for ${model}, "
                "which is none of ${zuvivi_model_names}")
        endif()
        if(model IN_LIST zuvivi_fw_seen)
            message(FATAL_ERROR "ZUVIVI_FIRMWARE_DIR: more than one image for ${model}")
        endif()
        list(APPEND zuvivi_fw_seen "${model}")
        # The signature is checked when a pedal is connected, with the release key.
        string(APPEND ZUVIVI_FIRMWARE_QRC_ENTRIES
            "        <file alias=\"firmware/${index}.bin\">${entry}</file>\n"
            "        <file alias=\"firmware/${index}.bin.minisig\">${entry}.minisig</file>\n")
        list(APPEND ZUVIVI_FIRMWARE_FILES "${entry}" "${entry}.minisig")
        message(STATUS "Zuvivi carries ${name} for ${model}")
    endforeach()
endif()
