# Reads changelogs through cmake/Changelog.cmake and compares what the
# metainfo and the Debian changelog get.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -P check_changelog.cmake
# With -DREAD=<file> -DPROJECT_VERSION=<v> it only reads that file (the
# configure failures are checked through a child cmake).
include(${SOURCE}/cmake/Changelog.cmake)
set(maintainer "The Kestrova developers <kestrova@example.org>")
if(DEFINED READ)
    kestrova_read_changelog(${READ} "${maintainer}")
    return()
endif()

function(expect what got wanted)
    if(NOT got STREQUAL wanted)
        message(SEND_ERROR "${what}:\n--- got\n${got}\n--- wanted\n${wanted}")
    endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})

# Unreleased notes are left out, group headings and link lines too; an
# entry keeps semicolons and brackets, and markup is escaped for XML. A
# January date names the weekday of the year before's rule.
file(WRITE ${WORK}/awkward.md [=[
# Changelog

Prose before the releases.

## [Unreleased]

- not released yet

## [2.0.1] - 2027-01-04

### Fixed

- Titles with [brackets]; a <b> & `code`
  continued over two lines
- Second

[2.0.1]: https://example.org/2.0.1

## [1.7] - 2026-12-15
- First
]=])
set(PROJECT_VERSION 2.0.1)
kestrova_read_changelog(${WORK}/awkward.md "${maintainer}")
expect("release date" "${KESTROVA_RELEASE_DATE}" "2027-01-04")
expect("metainfo" "${KESTROVA_METAINFO_RELEASES}" [=[  <releases>
    <release version="2.0.1" date="2027-01-04">
      <description>
        <ul>
          <li>Titles with [brackets]; a &lt;b&gt; &amp; code continued over two lines</li>
          <li>Second</li>
        </ul>
      </description>
    </release>
    <release version="1.7" date="2026-12-15">
      <description>
        <ul>
          <li>First</li>
        </ul>
      </description>
    </release>
  </releases>]=])
expect("debian changelog" "${KESTROVA_DEBIAN_CHANGELOG}" [=[kestrova (2.0.1) unstable; urgency=medium

  * Titles with [brackets]; a <b> & code
    continued over two lines
  * Second

 -- The Kestrova developers <kestrova@example.org>  Mon, 04 Jan 2027 12:00:00 +0000

kestrova (1.7) unstable; urgency=medium

  * First

 -- The Kestrova developers <kestrova@example.org>  Tue, 15 Dec 2026 12:00:00 +0000
]=])

# What must stop the configure.
file(WRITE ${WORK}/older.md "## [1.7] - 2026-12-15\n- First\n")
file(WRITE ${WORK}/empty.md "## [2.0.1] - 2027-01-04\n\n### Added\n")
file(WRITE ${WORK}/heading.md "## 2.0.1 - 2027-01-04\n- First\n")
file(WRITE ${WORK}/month.md "## [2.0.1] - 2027-13-04\n- First\n")
file(WRITE ${WORK}/none.md "# Changelog\n")
foreach(case older empty heading month none)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DREAD=${WORK}/${case}.md
                            -DPROJECT_VERSION=2.0.1 -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
        message(SEND_ERROR "${case}.md was accepted")
    endif()
endforeach()

# The project's own changelog names the project's version.
set(PROJECT_VERSION ${VERSION})
kestrova_read_changelog(${SOURCE}/CHANGELOG.md "${maintainer}")
