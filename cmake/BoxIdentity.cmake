# The box's identity as link/BoxIdentity.h states it, for the files made from
# it at build time (the udev rule, the package's script, the page's script),
# so that none of them can name another device than the program matches:
#   STELVANE_BOX_VENDOR, STELVANE_BOX_PRODUCT        hexadecimal, upper case
#   STELVANE_BOX_VENDOR_LOWER, STELVANE_BOX_PRODUCT_LOWER  the same, as udev writes them
#   STELVANE_UDEV_RULE, STELVANE_UDEV_RULE_FILE      the rule and its file name
set(_stelvane_identity ${PROJECT_SOURCE_DIR}/link/BoxIdentity.h)
# A change to the header configures again, and so makes the files again.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stelvane_identity})
file(READ ${_stelvane_identity} _stelvane_identity_text)

function(_stelvane_identity_field name regex out)
  if(NOT _stelvane_identity_text MATCHES "${regex}")
    message(FATAL_ERROR "link/BoxIdentity.h: cannot read ${name}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

_stelvane_identity_field(kBoxVendor "kBoxVendor = 0x([0-9A-Fa-f]+);" _vendor)
_stelvane_identity_field(kBoxProduct "kBoxProduct = 0x([0-9A-Fa-f]+);" _product)
_stelvane_identity_field(kUdevRuleFile "kUdevRuleFile = \"([^\"]+)\";" STELVANE_UDEV_RULE_FILE)
_stelvane_identity_field(kUdevRule "kUdevRule =[ \t\r\n]*R\"\\(([^\n]*)\\)\";" STELVANE_UDEV_RULE)
string(TOUPPER "${_vendor}" STELVANE_BOX_VENDOR)
string(TOUPPER "${_product}" STELVANE_BOX_PRODUCT)
string(TOLOWER "${_vendor}" STELVANE_BOX_VENDOR_LOWER)
string(TOLOWER "${_product}" STELVANE_BOX_PRODUCT_LOWER)

# The rule must give the same device the program looks for.
foreach(_attr "idVendor}==\"${STELVANE_BOX_VENDOR_LOWER}\"" "idProduct}==\"${STELVANE_BOX_PRODUCT_LOWER}\"")
  string(FIND "${STELVANE_UDEV_RULE}" "${_attr}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "link/BoxIdentity.h: kUdevRule does not match ${_attr}")
  endif()
endforeach()
