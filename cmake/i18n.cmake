# Text catalogue support.
#
# Every page text goes through _() (web/frame/i18n.h).  The English build
# shows the texts as written; cvswick_chs looks each one up in the
# Simplified-Chinese catalogue po/zh_CN.po, compiled with msgfmt and linked
# into the program so that a CGI program needs no locale files.
find_program(MSGFMT msgfmt REQUIRED)
find_program(XGETTEXT xgettext)

add_library(cwi18n_en OBJECT ${CMAKE_SOURCE_DIR}/web/frame/i18n.cpp)
target_link_libraries(cwi18n_en PUBLIC cwcore)

set(CW_MO ${CMAKE_BINARY_DIR}/generated/zh_CN.mo)
set(CW_MO_CPP ${CMAKE_BINARY_DIR}/generated/catalog_zh_CN.cpp)
add_custom_command(OUTPUT ${CW_MO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${MSGFMT} --check-format -o ${CW_MO} ${CMAKE_SOURCE_DIR}/po/zh_CN.po
  DEPENDS ${CMAKE_SOURCE_DIR}/po/zh_CN.po
  COMMENT "Compiling the Simplified-Chinese catalogue")
add_custom_command(OUTPUT ${CW_MO_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${CW_MO} -DOUT=${CW_MO_CPP} -DNAME=cw_catalog_zh_CN
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${CW_MO} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake)

add_library(cwi18n_chs OBJECT ${CMAKE_SOURCE_DIR}/web/frame/i18n.cpp ${CW_MO_CPP})
target_compile_definitions(cwi18n_chs PRIVATE CW_CHS=1)
target_link_libraries(cwi18n_chs PUBLIC cwcore)

# `cmake --build . --target pot` refreshes po/cvswick.pot from the sources.
if(XGETTEXT)
  file(GLOB_RECURSE CW_ALL_SOURCES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/web/*.cpp ${CMAKE_SOURCE_DIR}/web/*.h)
  add_custom_target(pot
    COMMAND ${XGETTEXT} --language=C++ --keyword=_ --keyword=N_ --from-code=UTF-8
            --add-comments=TRANSLATORS --package-name=cvswick
            -o ${CMAKE_SOURCE_DIR}/po/cvswick.pot ${CW_ALL_SOURCES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endif()
