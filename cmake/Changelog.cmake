# Release notes from CHANGELOG.md for the AppStream metainfo, the Debian
# changelog and the manual pages, read line by line:
#   "## [1.7] - 2026-12-15"  starts a release ("## [Unreleased]" is left out);
#   "- text"                 starts an entry, a line indented by spaces
#                            continues it;
#   anything else (prose, "### Added", link lines) ends an entry and is left out.
# Lines are taken whole, never split into CMake lists, so an entry may hold
# any character.
#
# kestrova_read_changelog(<file> <maintainer>) sets in the caller's scope:
#   KESTROVA_RELEASE_DATE       the date of PROJECT_VERSION's release
#   KESTROVA_METAINFO_RELEASES  the metainfo's <releases> element, newest first
#   KESTROVA_DEBIAN_CHANGELOG   the Debian changelog, newest first
# and stops the configure when the newest release is not PROJECT_VERSION:
# the version is set in project() alone, and a release without notes is no
# release.

macro(_kestrova_changelog_end_entry)
    if(NOT entry STREQUAL "")
        string(REPLACE "`" "" entry "${entry}")
        string(REPLACE "&" "&amp;" entry "${entry}")
        string(REPLACE "<" "&lt;" entry "${entry}")
        string(REPLACE ">" "&gt;" entry "${entry}")
        string(APPEND items "          <li>${entry}</li>\n")
        set(entry "")
    endif()
endmacro()

macro(_kestrova_changelog_end_release)
    _kestrova_changelog_end_entry()
    if(NOT version STREQUAL "")
        if(items STREQUAL "")
            message(FATAL_ERROR "${file}: release ${version} has no entry")
        endif()
        string(APPEND releases
            "    <release version=\"${version}\" date=\"${date}\">\n"
            "      <description>\n        <ul>\n${items}        </ul>\n      </description>\n"
            "    </release>\n")
        string(REPLACE "`" "" deb_items "${deb_items}")
        string(APPEND debian
            "kestrova (${version}) unstable; urgency=medium\n\n${deb_items}\n"
            " -- ${maintainer}  ${deb_date}\n\n")
        set(version "")
        set(items "")
        set(deb_items "")
    endif()
endmacro()

function(kestrova_read_changelog file maintainer)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    set(releases "")
    set(debian "")
    set(newest "")
    set(this_date "")
    set(version "")
    set(entry "")
    set(items "")
    set(deb_items "")
    while(NOT text STREQUAL "")
        string(FIND "${text}" "\n" eol)
        if(eol EQUAL -1)
            set(line "${text}")
            set(text "")
        else()
            string(SUBSTRING "${text}" 0 ${eol} line)
            math(EXPR eol "${eol} + 1")
            string(SUBSTRING "${text}" ${eol} -1 text)
        endif()
        string(REGEX REPLACE "[ \r]+$" "" line "${line}")

        if(line MATCHES "^## ")
            _kestrova_changelog_end_release()
            if(line MATCHES "^## \\[Unreleased\\]")
                continue()
            endif()
            if(NOT line MATCHES
               "^## \\[([0-9]+(\\.[0-9]+)*)\\] - (([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))$")
                message(FATAL_ERROR "${file}: a release starts \"## [1.7] - 2026-12-15\", "
                                    "not \"${line}\"")
            endif()
            set(version ${CMAKE_MATCH_1})
            set(date ${CMAKE_MATCH_3})
            set(year ${CMAKE_MATCH_4})
            set(day ${CMAKE_MATCH_6})
            string(REGEX REPLACE "^0" "" m "${CMAKE_MATCH_5}")
            string(REGEX REPLACE "^0" "" d "${day}")
            if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
                message(FATAL_ERROR "${file}: ${date} is no date")
            endif()
            # The weekday the Debian changelog names (Sakamoto's method).
            math(EXPR month_index "${m} - 1")
            list(GET month_offsets ${month_index} offset)
            set(y ${year})
            if(m LESS 3)
                math(EXPR y "${y} - 1")
            endif()
            math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
            list(GET weekdays ${weekday} weekday_name)
            list(GET months ${month_index} month_name)
            set(deb_date "${weekday_name}, ${day} ${month_name} ${year} 12:00:00 +0000")
            if(newest STREQUAL "")
                set(newest ${version})
            endif()
            if(version STREQUAL PROJECT_VERSION)
                set(this_date ${date})
            endif()
        elseif(version STREQUAL "")
            # prose before the first release, or the unreleased part
        elseif(line MATCHES "^- (.+)$")
            _kestrova_changelog_end_entry()
            set(entry "${CMAKE_MATCH_1}")
            string(APPEND deb_items "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^ +([^ ].*)$" AND NOT entry STREQUAL "")
            string(APPEND entry " ${CMAKE_MATCH_1}")
            string(APPEND deb_items "    ${CMAKE_MATCH_1}\n")
        else()
            _kestrova_changelog_end_entry()
        endif()
    endwhile()
    _kestrova_changelog_end_release()

    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${file}: the newest release is \"${newest}\", but project() says "
                            "${PROJECT_VERSION}; add a \"## [${PROJECT_VERSION}] - YYYY-MM-DD\" "
                            "release with its entries")
    endif()
    # Debian's changelog ends in a single line end.
    string(REGEX REPLACE "\n+$" "\n" debian "${debian}")
    set(KESTROVA_RELEASE_DATE ${this_date} PARENT_SCOPE)
    set(KESTROVA_METAINFO_RELEASES "  <releases>\n${releases}  </releases>" PARENT_SCOPE)
    set(KESTROVA_DEBIAN_CHANGELOG "${debian}" PARENT_SCOPE)
endfunction()
