# The stand-in bridge libraries: the full one and one lacking an entry.
# Included by this folder's tests, and on its own by a build without tests
# for the other architecture (STELVANE_STANDIN_BRIDGES), whose stand-in is a
# library of the wrong bitness for the tested programs.
foreach(lib StandInBridge StandInLacking12)
  add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/StandInBridge.cpp ${CMAKE_CURRENT_LIST_DIR}/${lib}.def)
  target_link_libraries(${lib} PRIVATE stelvane_sim stelvane_core)
  set_target_properties(${lib} PROPERTIES PREFIX "")
endforeach()
# A version for the programs to report; the copy lacking an entry has none.
target_sources(StandInBridge PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StandInBridge.rc)
