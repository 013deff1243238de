# The date written into the Windows programs' PE headers (their time stamp),
# the one thing of the build machine the linker would otherwise put there:
# SOURCE_DATE_EPOCH when the environment gives it (a distribution's or a CI
# system's reproducible build), else a fixed date. So the same sources give
# the same setup.exe, byte for byte, wherever and whenever they are built.
# Both trees read it: the cross build links with it, the native tree's
# checks of the stub expect it.
set(CESETUP_DEFAULT_SOURCE_DATE 1767225600)  # 2026-01-01 00:00:00 UTC
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(CESETUP_SOURCE_DATE "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(CESETUP_SOURCE_DATE ${CESETUP_DEFAULT_SOURCE_DATE})
endif()
# The PE field holds 32 bits.
if(NOT CESETUP_SOURCE_DATE MATCHES "^[0-9]+$" OR CESETUP_SOURCE_DATE GREATER 4294967295)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH=${CESETUP_SOURCE_DATE} is not a number of seconds from 0 to 4294967295")
endif()
