# End-to-end tests of the stelvane binary against the built-in simulator; the
# cases live in cli_e2e.sh.
if(TARGET stelvane)
  set(cli_cases
      help usage detect-esc detect-box detect-timeout trace devices update-esc
      update-esc-incomplete update-esc-refused update-box update-box-beyond-chip
      update-box-question check-accepted check-refused
      check-hex-faults check-warnings
      check-matches-update boxes bench bench-boxes bench-mixed bench-glitch bench-file-changed
      update-esc-folder interrupt terminal
      log-esc log-box log-failure log-cut shown-names doctor doctor-rule-files)
  foreach(c ${cli_cases})
    add_test(NAME cli_${c}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_e2e.sh $<TARGET_FILE:stelvane>
                     ${PROJECT_SOURCE_DIR}/samples ${c})
    set_tests_properties(cli_${c} PROPERTIES TIMEOUT 60
                         ENVIRONMENT "STELVANE_PACKAGING=${PROJECT_BINARY_DIR}/packaging")
  endforeach()
  # A bench of ESCs waits the simulated seconds between them, several times.
  set_tests_properties(cli_bench cli_bench-boxes cli_bench-mixed cli_bench-file-changed cli_update-esc-folder
                       cli_interrupt cli_log-esc cli_log-cut PROPERTIES TIMEOUT 150)
  # The end-to-end cases spend most of their time waiting on the simulator's
  # clock: started first, they wait beside the short suites instead of after
  # them. (CTest orders by cost; a fresh build has no measured costs yet.)
  foreach(c ${cli_cases})
    set_tests_properties(cli_${c} PROPERTIES COST 10)
  endforeach()
  set_tests_properties(cli_bench cli_bench-boxes cli_bench-mixed cli_update-esc-folder PROPERTIES COST 100)
endif()
