// Declarations of the 31 QEL_USBIO_API_* entry points that the virtual camera
// exports, made from the function types of usbio/qel_usbio.h: a definition
// whose signature differs from the interface does not compile.  Tests that
// call the virtual camera directly include this header too.
#pragma once

#include <type_traits>

#include "qel_sim.h"
#include "usbio/qel_usbio.h"

#define QELSIM_DECLARE_ENTRY_POINT(field, type, name) \
  extern "C" QEL_SIM_API std::remove_pointer_t<qel::type> QEL_USBIO_API_##name;
QEL_USBIO_ENTRY_POINTS(QELSIM_DECLARE_ENTRY_POINT)
#undef QELSIM_DECLARE_ENTRY_POINT
