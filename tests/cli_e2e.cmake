# End-to-end tests of the stelvane binary against the built-in simulator; the
# cases live in cli_e2e.sh.
if(TARGET stelvane)
  set(cli_cases
      help usage detect-esc detect-box detect-timeout trace devices update-esc
      update-esc-refused update-box update-box-question check-accepted check-refused
      check-matches-update)
  foreach(c ${cli_cases})
    add_test(NAME cli_${c}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_e2e.sh $<TARGET_FILE:stelvane>
                     ${PROJECT_SOURCE_DIR}/samples ${c})
    set_tests_properties(cli_${c} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
