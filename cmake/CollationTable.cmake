# The list's text order, src/platform/Cp1251Collation.cpp, is written from
# ICU by scripts/make-collation-table.cpp, where ICU's headers are installed
# (libicu-dev): `make collation-table` writes the file anew, and a test checks
# that the file is what the generator writes today.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ICU IMPORTED_TARGET icu-i18n icu-uc)
  if(ICU_FOUND)
    add_executable(make_collation_table scripts/make-collation-table.cpp)
    target_include_directories(make_collation_table PRIVATE src)
    target_link_libraries(make_collation_table PRIVATE PkgConfig::ICU)
    if(NOT KALVENOR_TESTS)
      set_target_properties(make_collation_table PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    set(table ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/Cp1251Collation.cpp)
    add_custom_target(collation-table
      COMMAND sh -c "'$<TARGET_FILE:make_collation_table>' > '${table}.new' && mv '${table}.new' '${table}'"
      COMMENT "Writing src/platform/Cp1251Collation.cpp from ICU ${ICU_icu-uc_VERSION}"
      VERBATIM)
    add_dependencies(collation-table make_collation_table)
    if(KALVENOR_TESTS)
      add_test(NAME collation_table_is_generated
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-collation-table.sh
                $<TARGET_FILE:make_collation_table> ${table} ${ICU_icu-uc_VERSION})
      # Another ICU weighs some characters otherwise: the file is then not its output.
      set_tests_properties(collation_table_is_generated PROPERTIES SKIP_RETURN_CODE 77
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endif()
    unset(table)
  endif()
endif()
